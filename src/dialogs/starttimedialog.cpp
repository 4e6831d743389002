/*
 * Modal dialog that asks for the time of day from which a day's list is shown. The picker starts
 * at the current hour with zero minutes, and it wraps so that stepping past 23 returns to 00. The
 * prompt is painted rather than held in a label, and its drawn rectangle is kept in promptRect_.
 * askStartTime() runs the dialog and returns the time only on accept.
 */
#include "dialogs/starttimedialog.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/searchdialog.h"
#include "platform/clock.h"
#include "platform/oledate.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimeEdit>

namespace {

const QString& prompt()
{
    static const QString text = QStringLiteral("Укажите время, с которого будет отображаться список телепередач");
    return text;
}

}  // namespace

StartTimeDialog::StartTimeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Установка времени"));
    initShellDialog(this, kMenuOkCancel);
    picker_ = new QTimeEdit(this);
    picker_->setObjectName(QStringLiteral("time"));
    picker_->setDisplayFormat(QStringLiteral("HH:mm"));
    picker_->setWrapping(true);
    DateParts now;
    // The program clock is used, so a pinned or test clock also sets the starting hour; minutes
    // are zeroed, so 14:37 gives 14:00.
    partsFromOleDate(localNow(), now);
    picker_->setTime(QTime(now.hour, 0));
    picker_->setGeometry(template141Rect(kControlTime));
    // The hour section gets the first keystrokes.
    picker_->setCurrentSection(QDateTimeEdit::HourSection);
    picker_->setAccessibleName(QStringLiteral("Время начала"));
    picker_->setAccessibleDescription(prompt());
    // Passed here without a rectangle, because none exists before the first paint; paintEvent()
    // passes it again with promptRect_.
    setPaintedText(this, QStringLiteral("prompt"), prompt());
    picker_->setFocus();
}

QTime StartTimeDialog::time() const
{
    return picker_->time();
}

void StartTimeDialog::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, windowTitle());
    // 10 logical pixels of side margin, scaled by uiScale().
    area.adjust(10 * s, 0, -10 * s, 0);
    area.setBottom(shellDialogClientRect(this).bottom());
    p.setFont(makeWindowFont(this, 8, 400, true, false));
    p.setPen(Qt::black);
    // drawText writes the rectangle the wrapped text actually took into promptRect_.
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, prompt(), &promptRect_);
    setPaintedText(this, QStringLiteral("prompt"), prompt(), promptRect_);
}

void StartTimeDialog::keyPressEvent(QKeyEvent* event)
{
    // Without a stylus: Enter is the "OK" soft key, Escape "Отмена".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepts even while the picker has focus. Other keys, Escape included, go to QDialog,
        // which rejects on Escape.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<QTime> askStartTime()
{
    // Parentless and run with exec(), so it blocks until closed.
    StartTimeDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.time();
}
