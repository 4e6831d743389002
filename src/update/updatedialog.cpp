/*
 * Runs one exchange with the server inside a modal dialog. The connection's callbacks and the
 * download worker thread never touch the widgets directly: UpdateConnection and Session queue
 * every change to the user-interface thread. Once connected, startWorker runs runDownload on
 * worker_, with a Session as its host. The worker's outcome comes back through reportEnd, which
 * either closes the dialog or waits for "Повтор"/"Отмена". Four flags keep the steps in order:
 * connecting_ and workerRunning_ gate retries and cancels, closed_ makes closing happen once, and
 * cancelRequested_ is the only state the worker reads.
 */
#include "update/updatedialog.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/messagebox.h"
#include "controls/shelldialog.h"
#include "update/updatestatus.h"

#include <QPainter>
#include <QProgressBar>

namespace {

QuestionAsker& asker()
{
    // A function-local static, so the asker exists on first use and one asker serves every dialog.
    static QuestionAsker current;
    return current;
}

// The program's own question box: the device look, "Да"/"Нет", inside the
// device screen.
bool askWithBox(QWidget*, const QString& text)
{
    return runMessageBox(text, QStringLiteral("Сообщение"), MessageIcon::Information, MessageButtons::YesNo) ==
           MessageAnswer::Yes;
}

}  // namespace

QuestionAsker setQuestionAsker(QuestionAsker replacement)
{
    // The previous asker is handed back so that a caller, such as a test, can put it back later.
    QuestionAsker previous = std::move(asker());
    asker() = std::move(replacement);
    return previous;
}

// The connection's callbacks: status reports to the dialog, and the start of
// the worker once connected, all queued to the user-interface thread.
class UpdateConnection : public Connection {
public:
    UpdateConnection(ConnectionManager& manager, UpdateDialog* dialog) : Connection(manager), dialog_(dialog) {}

protected:
    std::uint32_t onConnecting() override
    {
        report(kStatusConnecting, false);
        return 0;
    }
    std::uint32_t onWaiting() override
    {
        report(kStatusWaiting, false);
        return 0;
    }
    std::uint32_t onConnected() override
    {
        // Only this callback starts the worker; waiting and connecting leave the dialog blocked on
        // connecting_.
        report(kStatusConnected, true);
        return 0;
    }
    std::uint32_t onDisconnected() override
    {
        // ended clears connecting_ so "Повтор" can start a new attempt, and the base class then
        // does its own handling.
        report(kStatusDisconnected, false, true);
        return Connection::onDisconnected();
    }
    std::uint32_t onFailed() override
    {
        report(kStatusConnectionError, false, true);
        return Connection::onFailed();
    }

private:
    void report(int status, bool startWorker, bool ended = false)
    {
        UpdateDialog* dialog = dialog_;
        // The dialog is the call's context object, so Qt drops the queued call if the dialog is
        // gone before it runs.
        QMetaObject::invokeMethod(
            dialog,
            [dialog, status, startWorker, ended] {
                dialog->setStatus(status);
                if (startWorker || ended)
                    dialog->connecting_ = false;
                if (startWorker)
                    dialog->startWorker();
            },
            Qt::QueuedConnection);
    }
    UpdateDialog* dialog_;
};

// The worker's host: progress and statuses are posted; messages and
// questions wait for the user on the user-interface thread.
class UpdateDialog::Session : public DownloadHost {
public:
    explicit Session(UpdateDialog* dialog) : dialog_(dialog) {}
    void status(int s) override
    {
        UpdateDialog* d = dialog_;
        // Posted without waiting, so status reports never hold up the download.
        QMetaObject::invokeMethod(d, [d, s] { d->setStatus(s); }, Qt::QueuedConnection);
    }
    void progressRange(qint64 maximum) override
    {
        QProgressBar* bar = dialog_->progressBar_;
        // QProgressBar takes int, so a size over INT_MAX, such as 3 GB, is clamped to INT_MAX.
        int top = int(std::min<qint64>(maximum, INT_MAX));
        QMetaObject::invokeMethod(bar, [bar, top] { bar->setRange(0, top); }, Qt::QueuedConnection);
    }
    void progress(qint64 position) override
    {
        QProgressBar* bar = dialog_->progressBar_;
        int at = int(std::min<qint64>(position, INT_MAX));
        // The value is clamped to the bar's maximum at the moment the posted call runs. Calls run
        // in the order they were posted, so a range posted earlier is already set.
        QMetaObject::invokeMethod(bar, [bar, at] { bar->setValue(std::min(at, bar->maximum())); },
                                  Qt::QueuedConnection);
    }
    void message(const QString& text, MessageIcon icon) override
    {
        // The worker waits here until the user closes the box.
        QMetaObject::invokeMethod(
            dialog_, [text, icon] { showMessage(text, QStringLiteral("Сообщение"), icon); },
            Qt::BlockingQueuedConnection);
    }
    bool question(const QString& text) override
    {
        bool yes = false;
        UpdateDialog* d = dialog_;
        QMetaObject::invokeMethod(
            d, [d, text, &yes] { yes = asker() ? asker()(d, text) : askWithBox(d, text); },
            Qt::BlockingQueuedConnection);
        return yes;
    }
    // Polled by the worker; atomic because the user-interface thread sets it.
    bool cancelRequested() override { return dialog_->cancelRequested_.load() != 0; }

private:
    UpdateDialog* dialog_;
};

UpdateDialog::UpdateDialog(const DownloadJob& job, ConnectionManager& manager, QWidget* parent)
    : QDialog(parent), job_(job)
{
    // Only kind 1 gives the update-check mode; any other kind gives the data download.
    dialogMode_ = job.kind == 1 ? 1 : 0;
    setWindowTitle(QStringLiteral("Orbiscope"));
    initShellDialog(this, kMenuOkCancel);
    // The left key retries rather than confirms.
    delete findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
    softKeys_ = new SoftKeyBar({{QStringLiteral("Повтор"), kCommandOk}, {QStringLiteral("Отмена"), kCommandCancel}}, this);
    softKeys_->setObjectName(QStringLiteral("softKeyBar"));
    softKeys_->setGeometry(0, height() - softKeys_->height(), width(), softKeys_->height());
    connect(softKeys_, &SoftKeyBar::command, this, &UpdateDialog::command);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setProperty("controlId", kProgressBarId);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    // The update check shows only text, so the bar is hidden in mode 1.
    progressBar_->setVisible(dialogMode_ != 1);
    progressBar_->setAccessibleName(QStringLiteral("Ход загрузки"));
    setPaintedText(this, kHeadingKey, heading(), {}, QAccessible::Heading);
    // Made last, once the widgets its callbacks update exist.
    connection_ = std::make_unique<UpdateConnection>(manager, this);
}

UpdateDialog::~UpdateDialog()
{
    // The order matters. The flag comes first so the worker can see it, the connection is stopped
    // so no new callbacks come, and the thread is joined last.
    cancelRequested_ = 1;
    connection_->stop();
    joinWorker();
}

QString UpdateDialog::heading() const
{
    return dialogMode_ == 0 ? QStringLiteral("Обновление баз.") : QStringLiteral("Проверка обновлений");
}

QString UpdateDialog::statusText() const
{
    return ::statusText(status_);
}

void UpdateDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show starts the exchange; showing the dialog again after hiding it starts
    // nothing.
    if (!started_) {
        started_ = true;
        status_ = kStatusConnecting;
        beginUpdate();
    }
}

void UpdateDialog::beginUpdate()
{
    const QString url = job_.server;
    // A result of 0 from probe skips start() and goes straight to Connected, with the worker's
    // start queued. Otherwise start() is tried, and any non-zero result from it is shown as a
    // connection error.
    if (connection_->probe(url) == 0) {
        setStatus(kStatusConnected);
        QMetaObject::invokeMethod(this, [this] { startWorker(); }, Qt::QueuedConnection);
        return;
    }
    // Set before start() so that, until a callback clears it, "Повтор" is ignored and "Отмена"
    // closes at once.
    connecting_ = true;
    if (connection_->start(url) != 0) {
        connecting_ = false;
        setStatus(kStatusConnectionError);
    }
}

void UpdateDialog::setStatus(int status)
{
    status_ = status;
    update();
}

void UpdateDialog::startWorker()
{
    // A worker start queued after closing, or while a worker runs, does nothing.
    if (closed_ || workerRunning_)
        return;
    // Assigning to worker_ while it still holds a finished but unjoined thread would call
    // std::terminate, so the old thread is joined first.
    joinWorker();
    cancelRequested_ = 0;
    workerRunning_ = true;
    // The thread gets its own copy of the job.
    DownloadJob job = job_;
    try {
        worker_ = std::thread([this, job] {
            Session session(this);
            DownloadOutcome outcome = runDownload(job, session);
            // A blocking call, so reportEnd has run before the thread ends.
            QMetaObject::invokeMethod(this, [this, outcome] { reportEnd(outcome); }, Qt::BlockingQueuedConnection);
        });
    } catch (...) {
        workerRunning_ = false;
        setStatus(kStatusLoadError);
    }
}

void UpdateDialog::reportEnd(const DownloadOutcome& outcome)
{
    workerRunning_ = false;
    status_ = outcome.status;
    // updateMode_ is kept only for an outcome that finished, so a failed run reports 0.
    updateMode_ = outcome.finished() ? outcome.updateMode : 0;
    if (outcome.finished())
        closeDialog();
    else
        update();
}

void UpdateDialog::joinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

void UpdateDialog::closeDialog()
{
    if (closed_)
        return;
    closed_ = true;
    connection_->stop();
    // Only Loaded ends with 1. Every other status ends with 0 and clears updateMode_.
    if (status_ == kStatusLoaded) {
        done(1);
    } else {
        updateMode_ = 0;
        done(0);
    }
}

void UpdateDialog::command(int id)
{
    if (id == kCommandOk) {
        // "Повтор" closes after success. Otherwise it restarts only when idle, for example after a
        // connection error with no worker running and no connection pending.
        if (status_ == kStatusLoaded)
            closeDialog();
        else if (!workerRunning_ && !connecting_)
            beginUpdate();
    } else if (id == kCommandCancel) {
        cancelRequested_ = 1;
        // The flag is always raised. The dialog closes at once when no run is in progress (Loaded
        // included, which ends with 1), or while the network is awaited with no worker yet. While
        // a worker runs, the dialog waits for the worker's outcome.
        if (!statusInProgress(status_) || (!workerRunning_ && connecting_)) {
            // While the network is still awaited, "Отмена" gives up on it.
            closeDialog();
        }
    }
}

void UpdateDialog::accept()
{
    // Enter and Escape go through command, so Escape can't close the dialog under a running
    // worker.
    command(kCommandOk);
}

void UpdateDialog::reject()
{
    command(kCommandCancel);
}

void UpdateDialog::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    QRect area;
    drawDialogHeading(this, p, area, heading());
    QRect below = shellDialogClientRect(this);
    // The white area starts at the top of the area given back by drawDialogHeading.
    below.setTop(area.top());
    p.fillRect(below, Qt::white);
    QFont font = makeWindowFont(this, 8, 400, true, false);
    p.setFont(font);
    p.setPen(toQColor(statusColour(status_)));
    QRect textRect(area.left(), area.top(), area.width(), QFontMetrics(font).height());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, statusText());
    // The status for a screen reader: a changed description is announced.
    setPaintedText(this, QStringLiteral("status"), statusText(), textRect);
    // The description is set only when it changes, so a repaint alone announces nothing.
    if (accessibleDescription() != statusText())
        setAccessibleDescription(statusText());
    if (progressBar_->isVisible() || dialogMode_ != 1) {
        QRect bar(area.left() + 4 * s, textRect.bottom() + 10 * s, area.width() - 8 * s, 12 * s);
        // The geometry is set only when it differs, so painting doesn't keep moving the bar.
        if (progressBar_->geometry() != bar)
            progressBar_->setGeometry(bar);
    }
}
