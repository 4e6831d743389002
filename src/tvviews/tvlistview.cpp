/*
 * Runs the programme list control of the TV view: it creates the control under the header bar,
 * lays out fonts and sizes, fills it with rows and measures, draws and describes each row. Each
 * row's item data is a record address (a channel, a programme, or a programme tagged as a date
 * line), as built by buildTvRows through ListRows. createTvList makes the control and the
 * TvListView held in tv.listView, then layoutTvList; resizeTvList and buildTvList need that view
 * and return without it. The view filters the control's keys and its viewport's mouse releases to
 * open channels and toggle reminders through the shared reminderTaps.
 */
#include "tvviews/tvlistview.h"

#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/pictures.h"
#include "logopak/logomodule.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/viewhost.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

// Item data passes between TvRow and the control's quintptr without casts, so the two must be one
// type or row addresses could be cut.
static_assert(std::is_same_v<TvRow, quintptr>, "list rows are the list control's item data");

namespace {

// Null until setReminderTaps is called; while null, a tap on a programme only repaints the list.
ReminderTaps* reminderTaps = nullptr;

using EntryKind = TvRowKind;

EntryKind kindOf(quintptr data)
{
    return tvRowKind(data);
}

Programme* programmeOf(quintptr data)
{
    return tvRowProgramme(data);
}

// Categories 1 to 8 use categoryWraps[0] to [7] when built; any other category falls back to
// titleWrap, which is dereferenced, so layoutTvList must have run.
const TextWrapper& wrapperFor(const TvListView& view, int category)
{
    if (category >= 1 && category <= 8 && view.categoryWraps[category - 1])
        return *view.categoryWraps[category - 1];
    return *view.titleWrap;
}

// Example: itemWidth 300, gap 4, marginLeft 2, timeWidth 40 gives 254; in mode 2 a further 4 + 16
// gives 234. The result is at least 1 so wrapping gets a positive width.
int titleWidth(const TvListView& view)
{
    int width = view.itemWidth - view.gap - view.marginLeft - view.timeWidth;
    if (view.mode == 2)
        width -= view.gap + view.logoSize;
    return std::max(width, 1);
}

// logoStrip holds 24x24 tiles side by side, channel k at x = 24k; smoothing is on only when the
// target scales the tile. The frame is drawn even when there is no logo.
void drawLogo(QPainter& p, const TvData& tv, int channel, const QRect& target, Colour frame)
{
    if (channel >= 0 && channel < tv.channelCount() && !tv.logoStrip.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, target.width() != 24);
        p.drawImage(target, tv.logoStrip.image(), QRect(24 * channel, 0, 24, 24));
    }
    p.setPen(toQColor(frame));
    p.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the outline inside target.
    p.drawRect(target.adjusted(0, 0, -1, -1));
}

// The list control as the place the rows go.
class ListRows : public TvRowSink {
public:
    // Lets buildTvRows fill the control directly through the TvRowSink calls.
    explicit ListRows(CustomListBox& list) : list_(list) {}
    int count() const override { return list_.getCount(); }
    quintptr at(int index) const override { return list_.getItemData(index); }
    void append(quintptr row) override { list_.addString(row); }
    void insert(int index, quintptr row) override { list_.insertString(index, row); }

private:
    CustomListBox& list_;
};

}  // namespace

void setReminderTaps(ReminderTaps* taps)
{
    reminderTaps = taps;
}

// listWindow is a QPointer, so it is null here if the control was already deleted elsewhere; then
// there is nothing to unhook.
TvListView::~TvListView()
{
    // The list must not call back into a view that is going away.
    if (CustomListBox* list = listWindow.data()) {
        list->removeEventFilter(this);
        list->viewport()->removeEventFilter(this);
        delete list;
    }
}

TvListView* tvListViewOf(TvData& tv)
{
    return static_cast<TvListView*>(tv.listView.get());
}

// Builds into a reused string; the reminder padding comes first, then the category pattern and the
// programme text.
void programmeTitleInto(const TvListView& view, const Programme& p, std::u16string& title)
{
    title.clear();
    if (p.reminder) {
        // Room for the reminder mark: a space for each doubling of a space's
        // width until it reaches the mark's.
        const TextWrapper& wrap = wrapperFor(view, p.category);
        const int room = uiScale() == 1 ? 18 : 32;
        // Example: a space advance of 4 and room 18 gives w = 4, 8, 16, so three spaces; a zero
        // advance counts as 1.
        for (int w = std::max(wrap.advance(u' '), 1); w < room; w *= 2)
            title += u' ';
    }
    if (p.category >= 1 && p.category <= 5) {
        // "%s %s", cut where the formatter cuts.
        const String& pattern = appSettings().ChanelType[p.category - 1].pattern;
        size_t from = title.size();
        title.append(pattern.text(), static_cast<size_t>(pattern.length()));
        title += u' ';
        title.append(view.tv.textOf(p), static_cast<size_t>(p.textLength));
        // The limit is measured from the pattern's start, so reminder spaces never count towards
        // it.
        if (title.size() - from > String::kFormatLimit)
            title.resize(from + String::kFormatLimit);
    } else {
        title.append(view.tv.textOf(p), static_cast<size_t>(p.textLength));
    }
}

QString programmeTitle(const TvListView& view, const Programme& p)
{
    std::u16string title;
    programmeTitleInto(view, p, title);
    return QString::fromStdU16String(title);
}

// The view is moved into tv.listView before layoutTvList, which finds it only there; listWindow is
// set first so layout reads the control's width. Always returns true.
bool createTvList(TvData& tv, QWidget* parent, ListOwner* owner)
{
    auto view = std::make_unique<TvListView>(tv);
    auto* list = new CustomListBox(owner, parent, CustomListBox::kControlId);
    list->setObjectName(QStringLiteral("tvList"));
    list->setAccessibleName(QStringLiteral("Программа передач"));
    view->listWindow = list;
    int top = viewHost().barHeight();
    // One pixel is left below the list, and the height never goes negative.
    list->setGeometry(0, top, parent->width(), std::max(0, parent->height() - top - 1));
    // Key presses arrive on the control itself, mouse releases on its viewport, so both need the
    // filter.
    list->installEventFilter(view.get());
    list->viewport()->installEventFilter(view.get());
    list->show();
    tv.listView = std::move(view);
    layoutTvList(tv);
    return true;
}

// Row heights depend on itemWidth, so after a resize the list is laid out and, when a header bar
// exists, rebuilt so every row is measured again.
void resizeTvList(TvData& tv)
{
    TvListView* view = tvListViewOf(tv);
    if (!view || !view->listWindow)
        return;
    QWidget* parent = view->listWindow->parentWidget();
    int top = viewHost().barHeight();
    view->listWindow->setGeometry(0, top, parent->width(), std::max(0, parent->height() - top - 1));
    layoutTvList(tv);
    HeaderBar* bar = headerBarOf(tv);
    if (bar) {
        showChannel(tv, bar->selectedChannel);
        buildTvList(tv, bar->selectedChannel, bar->selectedDay);
    }
}

// Category fonts are the title font spec with each category's size, bold and italic. Wrappers of
// unchanged fonts keep their measured advances.
void layoutTvList(TvData& tv)
{
    TvListView* view = tvListViewOf(tv);
    if (!view)
        return;
    const Settings& s = appSettings();
    const int scale = uiScale();
    FontList fonts;
    buildFontList(fonts);
    const int dpi = deviceDpi();
    view->timeFont = fontFromSpec(fonts, dpi, s.TimeFont);
    view->titleFont = fontFromSpec(fonts, dpi, s.ChanelFont);
    view->headerFont = fontFromSpec(fonts, dpi, s.DescribeFont);
    // A wrapper of the same font is kept, with the advances it has measured:
    // a resize lays the list out again without changing a font.
    auto wrapperOf = [](std::unique_ptr<TextWrapper>& wrapper, const QFont& font) {
        QFont drawn = font;
        drawn.setKerning(false);
        if (!wrapper || wrapper->font() != drawn)
            wrapper = std::make_unique<TextWrapper>(font);
    };
    for (int k = 0; k < 8; ++k) {
        FontSpec spec = s.ChanelFont;
        spec.size = s.ChanelType[k].size;
        spec.bold = s.ChanelType[k].bold;
        spec.italic = s.ChanelType[k].italic;
        view->categoryFonts[k] = fontFromSpec(fonts, dpi, spec);
        wrapperOf(view->categoryWraps[k], view->categoryFonts[k]);
    }
    wrapperOf(view->titleWrap, view->titleFont);
    wrapperOf(view->timeWrap, view->timeFont);
    view->headerHeight = QFontMetrics(view->headerFont).height();
    view->marginLeft = 2 * scale;
    view->gap = 4 * scale;
    view->logoSize = scale == 1 ? 16 : 24;
    view->arrowSize = scale == 1 ? 12 : 24;
    view->padY = 3 * scale;
    QFontMetrics time(view->timeFont);
    view->timeWidth = time.horizontalAdvance(QStringLiteral("00:00"));
    view->timeHeight = time.height();
    // Example: a list 480 wide with a 20-pixel scroll bar gives itemWidth 450; with no control it
    // is 0 and titleWidth falls back to 1.
    int bar = view->listWindow ? deviceScrollBarWidth() : 0;
    int width = view->listWindow ? view->listWindow->width() : 0;
    view->itemWidth = width - static_cast<int>(1.5 * bar);
    if (view->listWindow)
        view->listWindow->setFont(view->titleFont);  // the font of its empty-list hint
}

// Channel and day come from the arguments, the mode and custom start from the view. Redraw is off
// and the control batches while it is reset and filled, so rows appear at once; the wait cursor is
// restored on the way out.
void buildTvList(TvData& tv, int channel, int day)
{
    TvListView* view = tvListViewOf(tv);
    if (!view || !view->listWindow)
        return;
    CustomListBox& list = *view->listWindow;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list.setRedraw(false);
    list.beginBatch();
    list.resetContent();

    TvListChoice choice;
    choice.mode = view->mode;
    choice.channel = channel;
    choice.day = day;
    // Example: 18:30 gives 1110 minutes; with the custom start off, -1.
    choice.customStartMinutes = view->customStartOn ? view->customHour * 60 + view->customMinute : -1;
    choice.search = SearchCriteria{view->searchChannel, view->dayFrom, view->dayTo};
    ListRows rows(list);
    buildTvRows(tv, choice, rows);

    // An empty list says why: no logo module, no listings at all, a search
    // that found nothing, or nothing for this choice.
    list.setEmptyText(emptyListHint(tv));
    list.endBatch();
    list.setRedraw(true);
    list.viewport()->update();
    QApplication::restoreOverrideCursor();
    list.setFocus();
}

// Counts at most two characters; a null or shorter text gets the too-short message, anything
// longer the nothing-found one.
QString searchHint(const char16_t* text)
{
    int length = 0;
    while (text && text[length] && length < 2)
        ++length;
    if (length < 2)
        return QStringLiteral("Для поиска нужно не менее 2 символов.");
    return QStringLiteral("По вашему запросу ничего не найдено.");
}

// Checks in order: no channels at all (then whether the logo module loaded), an active search,
// otherwise nothing at this time.
QString emptyListHint(TvData& tv)
{
    if (tv.channelCount() == 0) {
        if (!LogoModule().module)
            return QStringLiteral("Не найден или поврежден модуль логотипов logopak.dll.\n\nЗагрузите его: «Меню» → "
                                  "«Интернет» → «Проверить обновление ORB».");
        return QStringLiteral("Телепрограммы пока нет.\n\nНажмите Enter, чтобы указать, откуда её брать («Меню» → "
                              "«Настройки» → «Источник»), затем загрузите её: «Меню» → «Интернет» → «Загрузить данные».");
    }
    if (tv.searchActive)
        return searchHint(tv.searchText.get());
    return QStringLiteral("Передач в это время нет.");
}

// Resetting listView runs the view's destructor, which deletes the list control too.
void destroyTvList(TvData& tv)
{
    tv.clearSearchText();
    tv.listView.reset();
}

// Returns false for an empty row or before layout, leaving the height as the control had it.
bool measureTvItem(TvData& tv, MeasureItemRequest& request)
{
    TvListView* view = tvListViewOf(tv);
    if (!view || !view->titleWrap)
        return false;
    switch (kindOf(request.itemData)) {
    case EntryKind::Channel:
        // Example: headerHeight 20 and padY 3 give 26.
        request.itemHeight = view->headerHeight + 2 * view->padY;
        return true;
    case EntryKind::DateLine:
        request.itemHeight = view->timeHeight + 2 * view->padY;
        return true;
    case EntryKind::Programme: {
        const Programme& p = *programmeOf(request.itemData);
        // Static so its storage is reused across rows; the title is only needed within this call.
        static std::u16string title;
        programmeTitleInto(*view, p, title);
        int text = wrapperFor(*view, p.category).height(title.data(), static_cast<int>(title.size()), titleWidth(*view));
        // The logo stands beside the title only where it is drawn (all
        // channels' search results); elsewhere a one-line title is one line.
        const int logo = view->mode == 2 ? view->logoSize : 0;
        // Example: a title wrapped to 36, timeHeight 18 and logo 16 give 36 + 6 = 42.
        request.itemHeight = std::max({text, view->timeHeight, logo}) + 2 * view->padY;
        return true;
    }
    case EntryKind::None:
        break;
    }
    return false;
}

void drawTvItem(TvData& tv, const DrawItemRequest& request)
{
    TvListView* view = tvListViewOf(tv);
    if (!view || !request.itemData || request.rect.bottom() < 0 || !view->titleWrap)
        return;
    const Settings& s = appSettings();
    QPainter& p = *request.painter;
    const EntryKind kind = kindOf(request.itemData);
    QRect rect = request.rect;

    QRect background = rect;
    // In grouped mode a channel line leaves its bottom pixel unpainted, which separates channels.
    if (kind == EntryKind::Channel && view->mode == 1)
        background.setBottom(background.bottom() - 1);
    if (request.selected)
        gradientFill(p, background, s.SelectedLine, s.SelectedLine);
    else if (kind == EntryKind::Channel)
        gradientFill(p, background, s.BackgrdThem[0], s.BackgrdThem[1]);
    else
        gradientFill(p, background, s.BackgrdChanel[0], s.BackgrdChanel[1]);

    if (kind == EntryKind::Channel) {
        const auto& channel = *reinterpret_cast<const Channel*>(request.itemData);
        const QImage& arrows = transparentBitmap(kBitmapExpandArrows);
        int arrowTop = rect.top() + (rect.height() - view->arrowSize) / 2;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The first tile is shown for an expanded channel (1), the second for any other state.
        p.drawImage(QRect(view->marginLeft, arrowTop, view->arrowSize, view->arrowSize), arrows,
                    QRect(channel.expansion == 1 ? 0 : 24, 0, 24, 24));
        int logoLeft = view->marginLeft + view->arrowSize + view->gap;
        int logoTop = rect.top() + (rect.height() - view->logoSize) / 2;
        drawLogo(p, tv, channel.index, QRect(logoLeft, logoTop, view->logoSize, view->logoSize), s.shadeThem);
        String name(channel.name);
        name.toUpper();
        p.setFont(view->headerFont);
        p.setPen(toQColor(s.DescribeFont.colour));
        QRect nameRect(logoLeft + view->logoSize + view->gap, rect.top(), rect.right() - logoLeft - view->logoSize - view->gap,
                       rect.height());
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name.toQString());
        return;
    }

    const Programme& programme = *programmeOf(request.itemData);
    if (kind == EntryKind::DateLine) {
        // Repainted over the selection fill, so a date line never looks selected.
        gradientFill(p, rect, s.BackgrdThem[0], s.BackgrdThem[1]);
        DateParts d;
        partsFromOleDate(programme.start, d);
        // The localised date is cut to 50 characters.
        QString date = QLocale(QLocale::Russian, QLocale::Russia)
                           .toString(QDate(d.year, d.month, d.day), QStringLiteral("dd MMMM, dddd"))
                           .left(50);
        p.setFont(view->timeFont);
        p.setPen(toQColor(s.TimeFont.colour));
        p.drawText(QRect(view->marginLeft + view->timeWidth / 2, rect.top(), rect.width(), rect.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, date);
        return;
    }

    // The text area runs from the left margin to the row's right edge; logo and time are then
    // taken off its left.
    QRect text(view->marginLeft, rect.top(), rect.right() - view->marginLeft + 1, rect.height());
    if (view->mode == 2) {
        drawLogo(p, tv, programme.channel, QRect(view->marginLeft, rect.top() + view->padY, view->logoSize, view->logoSize),
                 s.shadeChanel);
        text.setLeft(text.left() + view->logoSize + view->gap);
    }
    text.setTop(text.top() + view->padY);
    DateParts d;
    partsFromOleDate(programme.start, d);
    String time;
    time.format(u"%02d:%02d", d.hour, d.minute);
    p.setPen(toQColor(s.TimeFont.colour));
    // At least timeWidth + 1 wide so the time never wraps, even in a narrow row.
    view->timeWrap->draw(p, QRect(text.left(), text.top(), std::max(text.width(), view->timeWidth + 1), text.height()),
                         time.text(), time.length());
    text.setLeft(text.left() + view->timeWidth + view->gap);

    int category = programme.category;
    QString title = programmeTitle(*view, programme);
    p.setPen(category >= 1 && category <= 8 ? toQColor(s.ChanelType[category - 1].colour)
                                            : toQColor(s.ChanelFont.colour));
    if (programme.reminder) {
        const QImage& mark = transparentBitmap(kBitmapPictures);
        int size = 12 * uiScale();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn a gap's width left of the title, over the leading spaces programmeTitleInto added,
        // from the sheet's first 32x32 tile.
        p.drawImage(QRect(text.left() - view->gap, text.top(), size, size), mark, QRect(0, 0, 32, 32));
    }
    QRect titleRect = text;
    // The title keeps the width it was measured with, so drawing matches measureTvItem.
    titleRect.setWidth(std::min(text.width(), titleWidth(*view)));
    wrapperFor(*view, category).draw(p, titleRect, reinterpret_cast<const char16_t*>(title.utf16()),
                                     static_cast<int>(title.size()));
}

// Returns false for an empty row or an unknown kind; a date line gets only its date.
bool describeTvItem(TvData& tv, DescribeItemRequest& request)
{
    TvListView* view = tvListViewOf(tv);
    if (!view || !request.itemData)
        return false;
    const EntryKind kind = kindOf(request.itemData);
    if (kind == EntryKind::Channel) {
        const auto& channel = *reinterpret_cast<const Channel*>(request.itemData);
        request.text = QString::fromUtf16(channel.name, channel.nameLength);
        // Only 1 reports open; collapsed (0) and requested (2) report closed.
        request.expansion = channel.expansion == 1 ? 1 : 0;
        return true;
    }
    if (kind != EntryKind::Programme && kind != EntryKind::DateLine)
        return false;
    const Programme& programme = *programmeOf(request.itemData);
    DateParts d;
    partsFromOleDate(programme.start, d);
    if (kind == EntryKind::DateLine) {
        request.text = QLocale(QLocale::Russian, QLocale::Russia)
                           .toString(QDate(d.year, d.month, d.day), QStringLiteral("dd MMMM, dddd"))
                           .left(50);
        return true;
    }
    // Zero-padded: hour 9, minute 5 gives "09:05".
    QStringList parts{QStringLiteral("%1:%2").arg(d.hour, 2, 10, QChar(u'0')).arg(d.minute, 2, 10, QChar(u'0'))};
    // The list of all channels shows each programme's channel by its logo.
    if (view->mode == 2 && programme.channel < tv.channelCount()) {
        const Channel& channel = tv.channels[programme.channel];
        parts.append(QString::fromUtf16(channel.name, channel.nameLength));
    }
    // Trimming drops the spaces kept for the reminder mark.
    parts.append(programmeTitle(*view, programme).trimmed());
    request.text = parts.join(QStringLiteral(", "));
    if (programme.reminder)
        request.detail = QStringLiteral("Напоминание установлено");
    return true;
}

// Acts on the selected row. Enter and joystick arrows are consumed; a left-button release is
// passed on even when acted on, so the control handles it as usual.
bool TvListView::eventFilter(QObject* watched, QEvent* event)
{
    if (!listWindow)
        return false;
    CustomListBox& list = *listWindow;
    bool enter = false;
    if (watched == &list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The arrows go to the header's buttons on a joystick only; Enter is
        // a tap on the row with any keyboard.
        if (appSettings().UseJoystick && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            viewHost().sendCommand(key->key() == Qt::Key_Left ? kButtonChannel : kButtonDay);
            return true;
        }
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        enter = true;
    } else if (watched == list.viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        int x = mouse->position().toPoint().x();
        // Only taps on the left part of a row act. Example: timeWidth 40, marginLeft 2, gap 4,
        // logoSize 16 gives a 66-pixel zone.
        if (x > timeWidth + marginLeft + 2 * gap + logoSize)
            return false;
    } else {
        return false;
    }

    int selected = list.getCurSel();
    if (selected < 0)
        return false;
    quintptr data = list.getItemData(selected);
    switch (kindOf(data)) {
    case EntryKind::Channel: {
        auto& channel = *reinterpret_cast<Channel*>(data);
        // A closed channel becomes requested (2), any other state closed (0); the rebuild turns 2
        // into open (1).
        channel.expansion = channel.expansion == 0 ? 2 : 0;
        HeaderBar* bar = headerBarOf(tv);
        buildTvList(tv, bar ? bar->selectedChannel : 0, bar ? bar->selectedDay : 0);
        list.setCurSel(channel.index);
        list.setTopIndex(channel.index);
        break;
    }
    case EntryKind::Programme: {
        Programme& p = *programmeOf(data);
        if (reminderTaps) {
            if (p.reminder) {
                // The flag changes only when the reminder call reports success.
                if (reminderTaps->removeReminder(tv, p))
                    p.reminder = 0;
            } else if (reminderTaps->setReminder(tv, p)) {
                p.reminder = 1;
            }
        }
        list.viewport()->update();
        break;
    }
    default:
        break;
    }
    return enter;
}
