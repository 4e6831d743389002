/*
 * Builds the reminder dialog for one programme. The constructor makes the minutes field, filled
 * from DelayPOOM and kept hidden, and gives screen readers the details that are otherwise only
 * painted. paintEvent draws the date, channel, time range, picture and wrapped text, then works
 * out where the field belongs; placeField moves and shows it there, and resizeEvent places it
 * again. accept clamps the entry to 0..180 and stores it back in DelayPOOM. The dialog keeps
 * references to the TvData and the programme, so both must outlive it, as they do during
 * reminderDialog's modal exec.
 */
#include "reminders/reminderdialog.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/pictures.h"
#include "controls/shelldialog.h"
#include "controls/textwrap.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tvdata/tvdata.h"

#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace {

// The room between the prompt and the minutes field, x scale.
constexpr int kFieldGap = 6;

}  // namespace

ReminderDialog::ReminderDialog(TvData& tv, const Programme& programme, QWidget* parent)
    : QDialog(parent), tv_(tv), programme_(programme)
{
    setWindowTitle(QStringLiteral("Установка напоминания"));
    initShellDialog(this, kMenuOkCancel);
    minutes_ = new QLineEdit(this);
    minutes_->setObjectName(QStringLiteral("minutes"));
    // Only digits pass, and the empty text does too; accept turns whatever is left into a number.
    minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), minutes_));
    minutes_->setText(appSettings().DelayPOOM.toQString());
    minutes_->setFont(makeWindowFont(this, 8, 400, true, false));
    minutes_->resize(40 * uiScale(), minutes_->sizeHint().height());
    // The field stays hidden until a paint has given placeField a top, so it never shows at a
    // wrong place.
    minutes_->hide();
    minutes_->setAccessibleName(QStringLiteral("Напомнить за (мин)"));

    // The painted details for a screen reader, which reads the description on opening.
    DateParts d;
    partsFromOleDate(programme_.start, d);
    // A channel index outside the table gives an empty name instead of a read past the channels.
    const QString channel = programme_.channel < tv_.channelCount()
        ? QString::fromUtf16(tv_.channels[programme_.channel].name, tv_.channels[programme_.channel].nameLength)
        : QString();
    const char16_t* title = tv_.textOf(programme_);  // converts on first use, setting the length
    const QStringList details{
        QLocale(QLocale::Russian, QLocale::Russia).toString(QDate(d.year, d.month, d.day), QStringLiteral("dd MMMM, dddd")),
        QStringLiteral("Телеканал: ") + channel, timeRange(),
        QStringLiteral("Телепередача: ") + QString::fromUtf16(title, programme_.textLength)};
    setPaintedText(this, kHeadingKey, windowTitle(), {}, QAccessible::Heading);
    for (qsizetype i = 0; i < details.size(); ++i)
        setPaintedText(this, QStringLiteral("detail%1").arg(i), details[i]);
    setAccessibleDescription(details.join(u'\n'));
}

QString ReminderDialog::timeRange() const
{
    DateParts start, end;
    partsFromOleDate(programme_.start, start);
    // With no next programme, the end keeps the start's minute one hour later: a start of 20:15
    // gives "20:15 - 21:15".
    int endHour = start.hour + 1, endMinute = start.minute;
    if (const Programme* next = tv_.nextProgramme(programme_)) {
        partsFromOleDate(next->start, end);
        endHour = end.hour;
        endMinute = end.minute;
    }
    String range;
    range.format(u"%02d:%02d - %02d:%02d", start.hour, start.minute, endHour, endMinute);
    return range.toQString();
}

void ReminderDialog::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, QStringLiteral("Установка напоминания"));

    DateParts d;
    partsFromOleDate(programme_.start, d);
    QString date = QLocale(QLocale::Russian, QLocale::Russia)
                       .toString(QDate(d.year, d.month, d.day), QStringLiteral("dd MMMM, dddd"))
                       .left(100);
    QString channel = programme_.channel < tv_.channelCount()
        ? QString::fromUtf16(tv_.channels[programme_.channel].name, tv_.channels[programme_.channel].nameLength)
        : QString();
    QFont bold = makeWindowFont(this, 8, 700, true, false);
    p.setFont(bold);
    p.setPen(Qt::black);
    QRect used;
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, date + QStringLiteral("\nТелеканал: ") + channel,
               &used);
    // The picture row starts 4 scaled units below the wrapped date and channel text.
    int y = used.bottom() + 1 + 4 * s;

    const int size = 24 * s;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The top-left 32×32 cell of the pictures bitmap is scaled to 24 units; smooth transform keeps
    // the scaling from turning blocky.
    p.drawImage(QRect(4 * s, y, size, size), transparentBitmap(kBitmapPictures), QRect(0, 0, 32, 32));
    p.drawText(QPoint(area.left() + 8 * s + size, y + size / 4 + QFontMetrics(bold).ascent()), timeRange());
    int labelTop = y + size / 4 + size + 8 * s;
    p.drawText(QPoint(4 * s, labelTop + QFontMetrics(bold).ascent()), QStringLiteral("Телепередача:"));

    String text;
    // The blank line and the prompt end the wrapped block, so the prompt is its last line and the
    // field can line up with it.
    text.format(u"%s\n\nНапомнить за (мин):", tv_.textOf(programme_));
    TextWrapper wrap(makeWindowFont(this, 8, 400, true, false));
    int top = labelTop + 14 * s;
    QRect block(4 * s, top, area.right() - 4 * s, shellDialogClientRect(this).bottom() - top);
    p.setPen(Qt::black);
    int height = wrap.draw(p, block, text.text(), text.length());
    int bottom = top + height;
    // The prompt's line is taken as the last 14 scaled units of the drawn block.
    int editTop = bottom - 14 * s;
    // The field sits at its place, and at least a gap right of the prompt
    // wherever the font makes the prompt reach near it.
    static const char16_t prompt[] = u"Напомнить за (мин):";
    // sizeof / 2 - 1 counts the UTF-16 units without the closing zero. At scale 1, a prompt 100
    // wide gives max(110, 110) = 110, and one 120 wide gives 130.
    int fieldLeft = std::max(110 * s, 4 * s + wrap.width(prompt, sizeof prompt / 2 - 1) + kFieldGap * s);
    // Repeated paints with an unchanged layout neither move the field nor take the focus back.
    if (editTop != editTop_ || fieldLeft != fieldLeft_) {
        editTop_ = editTop;
        fieldLeft_ = fieldLeft;
        placeField();
    }
}

void ReminderDialog::placeField()
{
    // editTop_ is still 0 before the first paint, so a resize before it leaves the field hidden.
    if (editTop_ <= 0)
        return;
    // The field is centred on the 14-unit prompt line: a field 22 high at scale 1 starts 4 above
    // editTop_.
    minutes_->move(std::max(fieldLeft_, 110 * uiScale()), editTop_ - (minutes_->height() - 14 * uiScale()) / 2);
    minutes_->show();
    minutes_->setFocus();
}

void ReminderDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeField();
}

void ReminderDialog::accept()
{
    // At most 9 characters, as a number 0..180.
    String entered = String::fromQString(minutes_->text().left(9));
    // An entry of "500" is stored as "180".
    int minutes = std::clamp(numberOf(entered.text()), 0, 180);
    String stored;
    stored.format(u"%d", minutes);
    // Stored as decimal text, which reminderLeadMinutes reads back.
    appSettings().DelayPOOM = stored;
    QDialog::accept();
}

bool reminderDialog(TvData& tv, const Programme& programme)
{
    ReminderDialog dialog(tv, programme);
    // Only OK returns true; Cancel leaves DelayPOOM as it was.
    return dialog.exec() == QDialog::Accepted;
}
