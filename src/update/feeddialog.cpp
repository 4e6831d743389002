/*
 * Runs one feed import on a std::thread and shows its course in a dialog with a status line, a
 * kilobyte progress bar and a message. The worker reaches the dialog only through Session, which
 * turns each host callback into a queued call on the dialog's thread. The run ends with a queued
 * reportEnd that joins the thread and decides whether to close. cancelRequested_ is the one value
 * both threads read: 0 while running, 2 after the user's Отмена, 1 from the destructor.
 */
#include "update/feeddialog.h"

#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "update/feedmodule.h"
#include "update/updatestatus.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>

#include <climits>

// Built on the worker thread for one run; range_ and clock_ are touched only there, and the
// dialog's widgets only inside the queued lambdas.
class FeedDialog::Session : public FeedUpdateHost {
public:
    explicit Session(FeedDialog* dialog) : dialog_(dialog) {}
    void stage(Stage s) override
    {
        FeedDialog* d = dialog_;
        QMetaObject::invokeMethod(d, [d, s] { d->setStage(s); }, Qt::QueuedConnection);
    }
    void progressRange(qint64 maximum) override
    {
        if (maximum == range_)
            return;
        range_ = maximum;
        QProgressBar* bar = dialog_->progressBar_;
        // The bar counts kilobytes plus one, so a small answer still gets a real range: 500 bytes
        // gives 0..1 and 5000 bytes gives 0..5, while 0..0 would leave the bar busy.
        const int top = int(std::min<qint64>(maximum / 1024 + 1, INT_MAX));
        QMetaObject::invokeMethod(bar, [bar, top] { bar->setRange(0, top); }, Qt::QueuedConnection);
    }
    void progress(qint64 position) override
    {
        // A queued call every tenth of a second, not every packet.
        if (clock_.isValid() && clock_.elapsed() < 100 && position != range_)
            return;
        // A position equal to the range passes even within the tenth of a second, so the final
        // count always reaches the screen.
        clock_.start();
        FeedDialog* d = dialog_;
        QProgressBar* bar = d->progressBar_;
        QMetaObject::invokeMethod(
            d,
            [d, bar, position] {
                // This runs on the dialog's thread; while the bar is still busy (maximum 0) only
                // the text moves, and the value never passes the maximum.
                const int at = int(std::min<qint64>(position / 1024, INT_MAX));
                if (bar->maximum() > 0)
                    bar->setValue(std::min(at, bar->maximum()));
                if (d->stage_ == Receiving)
                    d->status_ = QStringLiteral("Получено %1 КБ").arg(QLocale(QLocale::Russian).toString(position / 1024));
                d->update();
            },
            Qt::QueuedConnection);
    }
    bool cancelRequested() override { return dialog_->cancelRequested_.load() != 0; }

private:
    FeedDialog* dialog_;
    qint64 range_ = -1;
    QElapsedTimer clock_;
};

FeedDialog::FeedDialog(const FeedUpdateJob& job, QWidget* parent) : QDialog(parent), job_(job)
{
    setWindowTitle(QStringLiteral("Orbiscope"));
    setAccessibleName(QStringLiteral("Загрузка ленты"));
    initShellDialog(this, kMenuOkCancel);
    // The softKeyBar child left by initShellDialog is replaced by one with "Повтор" and "Отмена"
    // under the same object name.
    delete findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
    softKeys_ = new SoftKeyBar({{QStringLiteral("Повтор"), kCommandOk}, {QStringLiteral("Отмена"), kCommandCancel}}, this);
    softKeys_->setObjectName(QStringLiteral("softKeyBar"));
    softKeys_->setGeometry(0, height() - softKeys_->height(), width(), softKeys_->height());
    connect(softKeys_, &SoftKeyBar::command, this, &FeedDialog::command);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(QStringLiteral("Ход загрузки"));
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 0);
    status_ = QStringLiteral("Устанавливаем соединение");
}

FeedDialog::~FeedDialog()
{
    // The worker is told to stop and joined before the members go, since its Session points at
    // this dialog.
    cancelRequested_ = 1;
    joinWorker();
}

void FeedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        startWorker();
    }
}

void FeedDialog::startWorker()
{
    if (workerRunning_)
        return;
    // A finished run's thread must be joined before worker_ is assigned again, because assigning
    // to a joinable std::thread calls std::terminate.
    joinWorker();
    cancelRequested_ = 0;
    workerRunning_ = true;
    finished_ = false;
    message_.clear();
    stage_ = -1;
    status_ = job_.fetch ? QStringLiteral("Устанавливаем соединение") : QStringLiteral("Импортируем передачи");
    progressBar_->setRange(0, 0);
    update();
    // The worker gets its own copy of the job, so it reads nothing the dialog may change.
    FeedUpdateJob job = job_;
    try {
        worker_ = std::thread([this, job] {
            Session session(this);
            FeedUpdateOutcome outcome;
            // When the module can't be opened the outcome comes back as Failed with the reason, so
            // that run ends like any other failure.
            runFeedUpdateInModule(job, session, outcome);
            QMetaObject::invokeMethod(this, [this, outcome] { reportEnd(outcome); }, Qt::QueuedConnection);
        });
    } catch (...) {
        workerRunning_ = false;
        finished_ = true;
        status_ = ::statusText(kStatusLoadError);
    }
}

void FeedDialog::setStage(int stage)
{
    if (finished_)
        return;
    stage_ = stage;
    if (stage == FeedUpdateHost::Connecting)
        status_ = QStringLiteral("Устанавливаем соединение");
    else if (stage == FeedUpdateHost::Receiving)
        status_ = QStringLiteral("Загружаем данные");
    else {
        status_ = QStringLiteral("Импортируем передачи");
        progressBar_->setRange(0, 0);
    }
    update();
}

void FeedDialog::reportEnd(const FeedUpdateOutcome& outcome)
{
    joinWorker();
    workerRunning_ = false;
    finished_ = true;
    outcome_ = outcome;
    switch (outcome.result) {
    case FeedUpdateOutcome::Installed:
        status_ = ::statusText(kStatusLoaded);
        break;
    case FeedUpdateOutcome::Unchanged:
        status_ = QStringLiteral("Обновлений нет");
        break;
    case FeedUpdateOutcome::Cancelled:
        status_ = ::statusText(kStatusCancelled);
        break;
    case FeedUpdateOutcome::Failed:
        status_ = ::statusText(kStatusLoadError);
        break;
    }
    message_ = outcome.message;
    // A range of 0..1 ends the busy display: full after Installed, empty after anything else.
    progressBar_->setRange(0, 1);
    progressBar_->setValue(outcome.result == FeedUpdateOutcome::Installed ? 1 : 0);
    // A plain success closes at once; what the user should read stays.
    if (outcome.result == FeedUpdateOutcome::Installed && !outcome.firstChannelsOnly)
        done(1);
    else if (outcome.result == FeedUpdateOutcome::Cancelled && cancelRequested_.load() == 2)
        done(0);
    else
        update();
}

void FeedDialog::joinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

void FeedDialog::command(int id)
{
    if (id == kCommandOk) {
        if (workerRunning_)
            return;
        // After Installed or Unchanged, Повтор closes the dialog (result 1 only for Installed);
        // after Failed or Cancelled it starts the run again.
        if (outcome_.result == FeedUpdateOutcome::Installed || outcome_.result == FeedUpdateOutcome::Unchanged)
            done(outcome_.result == FeedUpdateOutcome::Installed ? 1 : 0);
        else
            startWorker();
    } else if (id == kCommandCancel) {
        if (workerRunning_) {
            // The worker stops at its next read; the dialog closes then.
            cancelRequested_ = 2;
            status_ = ::statusText(kStatusCancelled);
            update();
        } else {
            done(outcome_.result == FeedUpdateOutcome::Installed ? 1 : 0);
        }
    }
}

void FeedDialog::accept()
{
    command(kCommandOk);
}

void FeedDialog::reject()
{
    // Escape and closing the window arrive here as Отмена, so during a run they cancel it and wait
    // instead of closing at once.
    command(kCommandCancel);
}

void FeedDialog::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    QRect area;
    drawDialogHeading(this, p, area, QStringLiteral("Обновление баз."));
    QRect below = shellDialogClientRect(this);
    below.setTop(area.top());
    p.fillRect(below, Qt::white);
    QFont font = makeWindowFont(this, 8, 400, true, false);
    p.setFont(font);
    // Cancelled counts as failed too, so it is drawn in the error colour; a running import uses
    // the loading colour.
    const bool failed = finished_ && outcome_.result != FeedUpdateOutcome::Installed
        && outcome_.result != FeedUpdateOutcome::Unchanged;
    p.setPen(toQColor(!finished_ ? statusColour(kStatusLoading) : failed ? statusColour(kStatusLoadError)
                                                                         : statusColour(kStatusLoaded)));
    QRect textRect(area.left(), area.top(), area.width(), QFontMetrics(font).height());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, status_);
    QRect bar(area.left() + 4 * s, textRect.bottom() + 10 * s, area.width() - 8 * s, 12 * s);
    // The bar is placed while painting and moved only when its place has changed, so painting
    // doesn't keep resetting its geometry.
    if (progressBar_->geometry() != bar)
        progressBar_->setGeometry(bar);
    if (!message_.isEmpty()) {
        p.setPen(Qt::black);
        QRect text(area.left() + 4 * s, bar.bottom() + 10 * s, area.width() - 8 * s, below.bottom() - bar.bottom() - 10 * s);
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message_);
    }
}
