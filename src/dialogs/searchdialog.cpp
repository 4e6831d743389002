/*
 * Builds and runs the TV programme and film search dialogs. SearchDialog places a choice list, a
 * "from" and a "to" day list and, if asked, a text field at dialog-unit template rectangles. It
 * paints its heading and field labels itself and registers each painted text for a screen reader.
 * Labels are worked out from the controls' current positions on every paint, so they follow the
 * day lists as the constructor widens and moves them. The two subclasses fill the list from TV or
 * cinema data, and askProgrammeSearch and askFilmSearch run them modally, returning the indexes
 * chosen or nothing on cancel.
 */
#include "dialogs/searchdialog.h"

#include "cinema/cinemadata.h"
#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "platform/oledate.h"
#include "settings/string.h"
#include "tvdata/tvdata.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

// Dialog units of the dialog font: x * 6 * scale / 4 and y * 13 * scale / 8.
int unitsX(int x)
{
    // Integer arithmetic truncates: at scale 1, x = 37 gives 37 * 6 / 4 = 55 pixels.
    return x * 6 * uiScale() / 4;
}

int unitsY(int y)
{
    // At scale 1, y = 31 gives 31 * 13 / 8 = 50 pixels.
    return y * 13 * uiScale() / 8;
}

// A list entry holds at most this many characters.
constexpr int kEntryLimit = 50;

// The box starts at the template rectangle of the given control, and its open list shows at most
// eight rows before scrolling.
QComboBox* makeList(QWidget* parent, int control, const QString& name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(template141Rect(control));
    box->setMaxVisibleItems(8);
    return box;
}

}  // namespace

// An id missing from the table yields an empty QRect. The first matching entry wins.
QRect template141Rect(int control)
{
    struct Place {
        int id, x, y, width, height;
    };
    // The drop-down lists' template height (57) includes their open list; the
    // closed box is as high as the text field.
    static constexpr Place places[] = {
        {kControlList, 37, 31, 108, 14},
        {kControlDayFrom, 37, 52, 43, 14},
        {kControlDayTo, 93, 52, 43, 14},
        {kControlText, 37, 72, 88, 14},
        {kControlTime, 49, 47, 53, 15},
    };
    for (const Place& p : places)
        if (p.id == control)
            return QRect(unitsX(p.x), unitsY(p.y), unitsX(p.width), unitsY(p.height));
    return {};
}

// The caption reads day.month.year, each with two digits and the year less 2000. A day that
// partsFromOleDate rejects gives an empty caption, which still takes its place in the day lists.
QString searchDayCaption(double day)
{
    DateParts d;
    if (!partsFromOleDate(day, d))
        return QString();
    String caption;
    caption.format(u"%02d.%02d.%02d", d.day, d.month, d.year - 2000);
    return caption.toQString();
}

SearchDialog::SearchDialog(const QString& heading, const QString& listLabel, const QStringList& entries,
                           const double* days, int dayCount, bool withText, QWidget* parent)
    : QDialog(parent), heading_(heading), listLabel_(listLabel)
{
    setWindowTitle(heading);
    initShellDialog(this, kMenuOkCancel);

    list_ = makeList(this, kControlList, QStringLiteral("list"));
    // Entries longer than kEntryLimit are cut to their first 50 characters.
    for (const QString& entry : entries)
        list_->addItem(entry.left(kEntryLimit));
    list_->setCurrentIndex(0);

    dayFrom_ = makeList(this, kControlDayFrom, QStringLiteral("dayFrom"));
    dayTo_ = makeList(this, kControlDayTo, QStringLiteral("dayTo"));
    for (int i = 0; i < dayCount; ++i) {
        QString caption = searchDayCaption(days[i]);
        dayFrom_->addItem(caption);
        dayTo_->addItem(caption);
    }
    dayFrom_->setCurrentIndex(0);
    // With no days, the index is -1 and nothing is selected; the getters below turn that into 0.
    dayTo_->setCurrentIndex(dayCount - 1);
    // With this style's frame and arrow a date does not fit the template's
    // day lists at scale 1: they grow to their dates, and the second keeps
    // its distance from the first.
    const int gap = template141Rect(kControlDayTo).left() - template141Rect(kControlDayFrom).right() - 1;
    for (QComboBox* box : {dayFrom_, dayTo_})
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
    // The second list only ever moves right: it stays at its template place unless the widened
    // first list would come within the gap.
    dayTo_->move(std::max(dayTo_->x(), dayFrom_->geometry().right() + 1 + gap), dayTo_->y());

    if (withText) {
        text_ = new QLineEdit(this);
        text_->setObjectName(QStringLiteral("text"));
        text_->setGeometry(template141Rect(kControlText));
        text_->setMaxLength(kSearchTextLimit);
    }
    // The painted labels name their fields for a screen reader.
    setPaintedText(this, kHeadingKey, heading, {}, QAccessible::Heading);
    list_->setAccessibleName(listLabel_);
    dayFrom_->setAccessibleName(QStringLiteral("Дата с"));
    dayTo_->setAccessibleName(QStringLiteral("Дата по"));
    if (text_)
        text_->setAccessibleName(QStringLiteral("Поиск"));
    list_->setFocus();
}

QList<SearchDialog::Label> SearchDialog::labels() const
{
    const int s = uiScale();
    // A label's top is its control's top less 25 x scale in screen terms; the
    // dialog sits a task bar (26 x scale) below the screen's top.
    auto row = [s](int control) { return template141Rect(control).top() + 26 * s - 25 * s; };
    QFontMetrics metrics(makeWindowFont(const_cast<SearchDialog*>(this), 8, 700, true, false));
    auto place = [&](const QString& text, int left, int top) {
        return Label{text, QRect(QPoint(left, top), metrics.size(Qt::TextSingleLine, text))};
    };
    QList<Label> labels;
    labels << place(listLabel_, 4 * s, row(kControlList));
    labels << place(QStringLiteral("Дата"), 4 * s, row(kControlDayFrom));
    // "С" and "По" are placed from the day lists' actual x, so they stay beside the lists after
    // those have been widened or moved.
    labels << place(QStringLiteral("С"), dayFrom_->x() - 10 * s, row(kControlDayFrom));
    labels << place(QStringLiteral("По"), dayTo_->x() - 20 * s, row(kControlDayFrom));
    if (text_)
        labels << place(QStringLiteral("Поиск"), 4 * s, row(kControlText));
    return labels;
}

void SearchDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QRect area;
    drawDialogHeading(this, p, area, heading_);
    p.setFont(makeWindowFont(this, 8, 700, true, false));
    p.setPen(Qt::black);
    int n = 0;
    for (const Label& label : labels()) {
        p.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label.text);
        // Keys run label0, label1 and so on in labels() order, so they shift when the text field
        // is absent.
        setPaintedText(this, QStringLiteral("label%1").arg(n++), label.text, label.rect);
    }
}

void SearchDialog::keyPressEvent(QKeyEvent* event)
{
    // Without a stylus: Enter is the "OK" soft key, Escape "Отмена".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

QStringList channelEntries(const TvData& tv)
{
    // The same entries as the pop-up channel list, in its order.
    QStringList entries{QStringLiteral("Все каналы")};
    // The channel at position k in tv.channels lands at list index k + 1, while index 0 stands for
    // all channels.
    for (const Channel& c : tv.channels)
        entries << QString::fromUtf16(c.name, c.nameLength);
    return entries;
}

QStringList filmEntries(const CinemaData& data)
{
    QStringList entries;
    for (const Film& f : data.films)
        entries << QString::fromUtf16(f.title.text, f.title.length);
    return entries;
}

}  // namespace

ProgrammeSearchDialog::ProgrammeSearchDialog(TvData& tv, QWidget* parent)
    : SearchDialog(QStringLiteral("Поиск телепередач"), QStringLiteral("Каналы"), channelEntries(tv), tv.days,
                   tv.dayCount, true, parent)
{
}

int ProgrammeSearchDialog::channel() const
{
    // A list with no selection reports -1, which becomes 0 here.
    return std::max(listBox()->currentIndex(), 0);
}

int ProgrammeSearchDialog::dayFrom() const
{
    return std::max(dayFromBox()->currentIndex(), 0);
}

int ProgrammeSearchDialog::dayTo() const
{
    return std::max(dayToBox()->currentIndex(), 0);
}

QString ProgrammeSearchDialog::text() const
{
    // The text is cut to kSearchTextLimit again, as well as by the field's maximum length.
    return textField()->text().left(kSearchTextLimit);
}

std::optional<ProgrammeSearchChoice> askProgrammeSearch(TvData& tv)
{
    ProgrammeSearchDialog dialog(tv);
    // Cancel or Escape gives no choice at all, so callers can tell it apart from a search with
    // index 0.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return ProgrammeSearchChoice{dialog.channel(), dialog.dayFrom(), dialog.dayTo(), dialog.text()};
}

FilmSearchDialog::FilmSearchDialog(CinemaData& data, QWidget* parent)
    : SearchDialog(QStringLiteral("Поиск кинофильмов"), QStringLiteral("Фильм"), filmEntries(data), data.days,
                   data.dayCount, false, parent)
{
}

int FilmSearchDialog::film() const
{
    return std::max(listBox()->currentIndex(), 0);
}

int FilmSearchDialog::dayFrom() const
{
    return std::max(dayFromBox()->currentIndex(), 0);
}

int FilmSearchDialog::dayTo() const
{
    return std::max(dayToBox()->currentIndex(), 0);
}

std::optional<FilmSearchChoice> askFilmSearch(CinemaData& data)
{
    // The film dialog has no text field, so its choice carries only the film and the two day
    // indexes.
    FilmSearchDialog dialog(data);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return FilmSearchChoice{dialog.film(), dialog.dayFrom(), dialog.dayTo()};
}
