/*
 * Builds and runs the cinema schedule list. buildCinemaList fills a CustomListBox whose item data
 * are pointers to Cinema and Film records of CinemaData or to TextRow entries of the view for date
 * and times rows, whose texts sit in the view's rowText; kindOf reads a row's kind from the first
 * byte its pointer addresses. The list calls back into measureCinemaItem, drawCinemaItem and
 * describeCinemaItem with those pointers. A record's expandState (0 closed, 1 open, 2 just asked
 * to open) decides whether its inner rows are built; a pen-up or Enter on the expander changes it,
 * settleExpansion resolves it and the list is rebuilt.
 */
#include "cinema/cinemalistview.h"

#include "cinema/filmpage.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/pictures.h"
#include "platform/clock.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/dates.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"
#include "tvviews/viewhost.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

std::uint8_t kindOf(quintptr data)
{
    // Null item data counts as kind 0, which matches no row kind.
    return data ? *reinterpret_cast<const std::uint8_t*>(data) : 0;
}

std::uint8_t* expandStateOf(quintptr data)
{
    // Only cinema and film records carry an expand state; date and times rows give null.
    switch (kindOf(data)) {
    case kKindCinema: return &reinterpret_cast<Cinema*>(data)->expandState;
    case kKindFilm: return &reinterpret_cast<Film*>(data)->expandState;
    default: return nullptr;
    }
}

// Where a cinema or film row's text starts: right of its expander when it
// has one. Rows are measured in the rectangle they are drawn in.
int nameLeft(const CinemaListView& view, bool expandable)
{
    const int s = uiScale();
    // The expander takes a 3s margin, the box and a 4s gap: at scale 2 with a box of 24 the text
    // starts at 6 + 24 + 8 = 38.
    return expandable ? 3 * s + view.boxSize + 4 * s : 3 * s;
}

QString dateRowText(double date)
{
    DateParts d;
    // A date that can't be split into parts gives an empty label; otherwise a Russian weekday, day
    // and short month, cut to 30 units.
    if (!partsFromOleDate(date, d))
        return QString();
    return QLocale(QLocale::Russian, QLocale::Russia)
        .toString(QDate(d.year, d.month, d.day), QStringLiteral("dddd, dd MMM"))
        .left(30);
}

// Builds the times row of a film in a cinema on the day of the date; false
// when there is no time.
bool addTimesRow(CinemaListView& view, CustomListBox& list, const Film& film, const Cinema& cinema, double date)
{
    // All times rows share view.rowText; a row keeps only its offset and length there.
    std::u16string& text = view.rowText;
    const int offset = static_cast<int>(text.size());
    int n = 0;
    view.data.forEachScreening(film.id, cinema.id, date, [&](const Screening& s) {
        ++n;
        if (static_cast<int>(text.size()) > offset)
            text += u',';
        // A break goes before the 5th, 9th and so on time (n = 5 gives 5 % 4 == 1), so each line
        // holds at most four times; the others get a space.
        text += n > 1 && n % 4 == 1 ? u'\r' : u' ';
        // Minutes since midnight of the start: a 19:30 start gives 1170, hour 19, minute 30,
        // written as two digits each.
        const long long minutes = oleSeconds(s.start) / 60 % 1440;
        const int hour = static_cast<int>(minutes / 60), minute = static_cast<int>(minutes % 60);
        const char16_t hhmm[] = {static_cast<char16_t>(u'0' + hour / 10), static_cast<char16_t>(u'0' + hour % 10), u':',
                                 static_cast<char16_t>(u'0' + minute / 10), static_cast<char16_t>(u'0' + minute % 10)};
        text.append(hhmm, 5);
    });
    // With no screening rowText is left as it was and no row is added.
    if (n == 0)
        return false;
    view.rows.push_back({kKindTimes, offset, static_cast<int>(text.size()) - offset});
    list.addString(reinterpret_cast<quintptr>(&view.rows.back()));
    return true;
}

void addDateRow(CinemaListView& view, CustomListBox& list, double date)
{
    const QString label = dateRowText(date);
    const int offset = static_cast<int>(view.rowText.size());
    view.rowText.append(reinterpret_cast<const char16_t*>(label.utf16()), static_cast<size_t>(label.size()));
    view.rows.push_back({kKindDate, offset, static_cast<int>(label.size())});
    list.addString(reinterpret_cast<quintptr>(&view.rows.back()));
}

HeaderBar* barOf(CinemaData& data)
{
    return headerBarOf(data);
}

// A day's label as the day menu and the day button show it.
QString dayText(const CinemaData& data, int day)
{
    String label;
    // Empty for a day outside [0, dayCount) or one dayLabel can't label.
    if (day < 0 || day >= data.dayCount || !dayLabel(data.days[day], label))
        return QString();
    return label.toQString();
}

bool isToday(double date)
{
    // Only the day parts are compared, so any time on today's date counts as today.
    return compareTimes(oleDay(date), oleDay(localNow())) == 0;
}

}  // namespace

CinemaListView::CinemaListView(CinemaData& data) : data(data)
{
    // A pen press held 600 ms on a film row opens the context menu where it was pressed; a
    // release, or a move of more than 4 scaled pixels, stops the timer first.
    holdTimer_ = new QTimer(this);
    holdTimer_->setSingleShot(true);
    holdTimer_->setInterval(600);
    connect(holdTimer_, &QTimer::timeout, this, [this] {
        if (listWindow)
            openContextMenu(listWindow->viewport()->mapToGlobal(holdPoint_));
    });
}

CinemaListView::~CinemaListView()
{
    // The list must not call back into a view that is going away.
    if (CustomListBox* list = listWindow.data()) {
        list->removeEventFilter(this);
        list->viewport()->removeEventFilter(this);
        // The view deletes the list widget it was given in createCinemaList.
        delete list;
    }
}

CinemaListView* cinemaListViewOf(CinemaData& data)
{
    // listView is held by its base type; the cast takes it to be the view createCinemaList stored.
    return static_cast<CinemaListView*>(data.listView.get());
}

Film* CinemaListView::selectedFilm() const
{
    if (!listWindow)
        return nullptr;
    quintptr item = listWindow->getItemData(listWindow->getCurSel());
    // Only a selected film row gives a film; any other row or no selection gives null.
    return kindOf(item) == kKindFilm ? reinterpret_cast<Film*>(item) : nullptr;
}

bool isExpandable(CinemaData& data, int kind)
{
    // Search lists never have expanders, and only cinema and film rows can.
    if (data.searchActive || (kind != kKindCinema && kind != kKindFilm))
        return false;
    HeaderBar* bar = barOf(data);
    const int entry = bar ? bar->selectedChannel : 0;
    // Only the outer kind of the grouping has expanders: with entry 0 cinemas are outer when
    // byFilm is 0; with an entry chosen the grouping flips, because the chosen record is the inner
    // one.
    const bool cinemasOpen = (entry == 0 && data.byFilm == 0) || (entry != 0 && data.byFilm == 1);
    return kind == (cinemasOpen ? kKindCinema : kKindFilm);
}

void settleExpansion(CinemaData& data, int kind)
{
    // State 2 marks the record just opened: it becomes 1 and every other record of that kind
    // becomes 0, so at most the records that were at 2 stay open.
    auto settle = [](std::uint8_t& state) { state = state == 2 ? 1 : 0; };
    if (kind == kKindCinema) {
        for (Cinema& c : data.cinemas)
            settle(c.expandState);
    } else if (kind == kKindFilm) {
        for (Film& f : data.films)
            settle(f.expandState);
    }
}

bool createCinemaList(CinemaData& data, QWidget* parent, ListOwner* owner)
{
    if (!parent)
        return false;
    auto view = std::make_unique<CinemaListView>(data);
    auto* list = new CustomListBox(owner, parent, CustomListBox::kControlId);
    list->setObjectName(QStringLiteral("cinemaList"));
    list->setAccessibleName(QStringLiteral("Расписание кино"));
    view->listWindow = list;
    const int top = viewHost().barHeight();
    // The list fills the parent below the header bar, one pixel short of the bottom, with its
    // height clamped at 0.
    list->setGeometry(0, top, parent->width(), std::max(0, parent->height() - top - 1));
    list->installEventFilter(view.get());
    list->viewport()->installEventFilter(view.get());
    list->show();
    // The view is handed to data before layout, since layoutCinemaList finds it through
    // cinemaListViewOf.
    data.listView = std::move(view);
    layoutCinemaList(data);
    return true;
}

void layoutCinemaList(CinemaData& data)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view)
        return;
    const Settings& s = appSettings();
    const int scale = uiScale();
    FontList fonts;
    buildFontList(fonts);
    const int dpi = deviceDpi();
    // Fonts come from the settings at the device DPI, and each wrapper is rebuilt for its font,
    // since rows are measured and drawn with the wrappers.
    view->cinemaFont = fontFromSpec(fonts, dpi, s.CIFont);
    view->filmFont = fontFromSpec(fonts, dpi, s.CIFilmFont);
    view->timeFont = fontFromSpec(fonts, dpi, s.CITimeFont);
    view->cinemaWrap = std::make_unique<TextWrapper>(view->cinemaFont);
    view->filmWrap = std::make_unique<TextWrapper>(view->filmFont);
    view->timeWrap = std::make_unique<TextWrapper>(view->timeFont);
    view->boxSize = 12 * scale;
    int bar = view->listWindow ? view->listWindow->style()->pixelMetric(QStyle::PM_ScrollBarExtent) * scale : 0;
    int width = view->listWindow ? view->listWindow->controlWidth() : 0;
    // textRight keeps one and a half scroll-bar widths free at the right: width 480 and a bar of
    // 16 give 480 - 16 - 8 = 456.
    view->textRight = width - bar - bar / 2;
}

void resizeCinemaList(CinemaData& data)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view || !view->listWindow)
        return;
    QWidget* parent = view->listWindow->parentWidget();
    const int top = viewHost().barHeight();
    // A resize repeats the geometry of createCinemaList, then refreshes the selector caption and
    // rebuilds with the current entry and day.
    view->listWindow->setGeometry(0, top, parent->width(), std::max(0, parent->height() - top - 1));
    layoutCinemaList(data);
    if (HeaderBar* bar = barOf(data)) {
        setSelectorText(data, bar->selectedChannel);
        buildCinemaList(data, bar->selectedChannel, bar->selectedDay);
    }
}

double cinemaReferenceDate(const CinemaData& data, int day)
{
    const double now = localNow();
    // Outside the known days the current time is used; otherwise the later of now and the day's
    // date, so a day already past gives today. The queries look only at the day part.
    if (day < 0 || day >= data.dayCount)
        return now;
    return std::max(now, data.days[day]);
}

int buildCinemaList(CinemaData& data, int entry, int day)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view || !view->listWindow)
        return -1;
    CustomListBox& list = *view->listWindow;
    // The wait cursor and the redraw switch are restored at the end; no path returns between here
    // and there.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list.setRedraw(false);
    list.beginBatch();
    list.resetContent();
    // Date and times rows point into rows and rowText, so these are cleared with the list.
    view->rows.clear();
    view->rowText.clear();
    // The index of the last open outer row, or -1; penUp selects it after the rebuild.
    int result = -1;

    if (data.searchActive) {
        // A searchFilm outside the film table gives date rows only.
        const Film* film = view->searchFilm >= 0 && view->searchFilm < data.filmCount() ? &data.films[view->searchFilm]
                                                                                         : nullptr;
        const int from = std::max(view->dayFrom, 0);
        // The days are clamped to [0, dayCount - 1]; dayFrom after dayTo gives no rows.
        const int to = std::min(view->dayTo, data.dayCount - 1);
        for (int d = from; d <= to; ++d) {
            addDateRow(*view, list, data.days[d]);
            if (!film)
                continue;
            for (Cinema& cinema : data.cinemas) {
                if (data.findScreening(film->id, cinema.id, data.days[d]) < 0)
                    continue;
                list.addString(reinterpret_cast<quintptr>(&cinema));
                addTimesRow(*view, list, *film, cinema, data.days[d]);
            }
        }
    } else {
        const double reference = cinemaReferenceDate(data, day);
        const bool cinemasOuter = (entry == 0 && data.byFilm == 0) || (entry != 0 && data.byFilm == 1);
        // With an entry chosen, the one inner candidate is the chosen record.
        const int chosen = entry - 1;
        if (entry != 0 && (chosen < 0 || chosen >= (cinemasOuter ? data.filmCount() : data.cinemaCount()))) {
            // An entry the tables don't have shows nothing.
        } else if (cinemasOuter) {
            const Film* only = entry != 0 ? &data.films[chosen] : nullptr;
            for (Cinema& cinema : data.cinemas) {
                // An outer row shows only when it has a screening on the reference day, of the
                // chosen film when there is one.
                if (data.findScreening(only ? static_cast<long long>(only->id) : -1, cinema.id, reference) < 0)
                    continue;
                list.addString(reinterpret_cast<quintptr>(&cinema));
                // A closed or pending row (state 0 or 2) gets no inner rows.
                if (cinema.expandState != 1)
                    continue;
                result = list.getCount() - 1;
                auto inner = [&](Film& film) {
                    if (data.findScreening(film.id, cinema.id, reference) < 0)
                        return;
                    // With a chosen record its name is already on the selector, so only its times
                    // row follows the outer row.
                    if (!only)
                        list.addString(reinterpret_cast<quintptr>(&film));
                    addTimesRow(*view, list, film, cinema, reference);
                };
                if (only)
                    inner(data.films[chosen]);
                else
                    for (Film& film : data.films)
                        inner(film);
            }
        } else {
            const Cinema* only = entry != 0 ? &data.cinemas[chosen] : nullptr;
            for (Film& film : data.films) {
                if (data.findScreening(film.id, only ? static_cast<long long>(only->id) : -1, reference) < 0)
                    continue;
                list.addString(reinterpret_cast<quintptr>(&film));
                if (film.expandState != 1)
                    continue;
                result = list.getCount() - 1;
                auto inner = [&](Cinema& cinema) {
                    if (data.findScreening(film.id, cinema.id, reference) < 0)
                        return;
                    if (!only)
                        list.addString(reinterpret_cast<quintptr>(&cinema));
                    addTimesRow(*view, list, film, cinema, reference);
                };
                if (only)
                    inner(data.cinemas[chosen]);
                else
                    for (Cinema& cinema : data.cinemas)
                        inner(cinema);
            }
        }
    }

    // An empty list says why, as the programme list does.
    if (data.cinemaCount() == 0 || data.filmCount() == 0)
        list.setEmptyText(QStringLiteral("Киноафиши пока нет.\n\nЗагрузите её: «Меню» → «Интернет» → "
                                         "«Загрузить данные»."));
    else if (data.searchActive)
        list.setEmptyText(searchHint(data.searchText.get()));
    else
        list.setEmptyText(QStringLiteral("Сеансов в этот день нет."));
    list.endBatch();
    list.setRedraw(true);
    list.viewport()->update();
    QApplication::restoreOverrideCursor();
    // Focus goes back to the list so its keys reach eventFilter.
    list.setFocus();
    return result;
}

void destroyCinemaList(CinemaData& data)
{
    data.clearSearchText();
    // Dropping the view runs its destructor, which deletes the list widget.
    data.listView.reset();
}

bool measureCinemaItem(CinemaData& data, MeasureItemRequest& request)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view || !view->filmWrap)
        return false;
    const int s = uiScale();
    switch (kindOf(request.itemData)) {
    case kKindCinema:
    case kKindFilm: {
        const int kind = kindOf(request.itemData);
        const bool expandable = isExpandable(data, kind);
        // The width is kept at 1 or more so the wrapper never gets zero or a negative width.
        const int width = std::max(view->textRight - nameLeft(*view, expandable), 1);
        int height = 0;
        if (kind == kKindCinema) {
            const auto& cinema = *reinterpret_cast<const Cinema*>(request.itemData);
            height = view->cinemaWrap->height(cinema.name, cinema.nameLength, width);
        } else {
            const auto& film = *reinterpret_cast<const Film*>(request.itemData);
            height = view->filmWrap->height(film.title.text, film.title.length, width);
        }
        // At least the box's height, plus 2s above and below: text 20 high, box 24, scale 2 gives
        // 32.
        request.itemHeight = std::max(height, view->boxSize) + 4 * s;
        return true;
    }
    case kKindTimes: {
        const auto& row = *reinterpret_cast<const TextRow*>(request.itemData);
        request.itemHeight = view->timeWrap->height(view->textOf(row), row.length, std::max(view->textRight, 1)) + 4 * s;
        return true;
    }
    case kKindDate: {
        const auto& row = *reinterpret_cast<const TextRow*>(request.itemData);
        // A date row's text is indented by the box and its gap, as drawCinemaItem draws it.
        const int width = std::max(view->textRight - view->boxSize - 4 * s, 1);
        request.itemHeight = view->filmWrap->height(view->textOf(row), row.length, width) + 4 * s;
        return true;
    }
    default:
        return false;
    }
}

void drawCinemaItem(CinemaData& data, const DrawItemRequest& request)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view || !view->filmWrap || !request.itemData || request.itemId < 0 || request.action == 4)
        return;
    const Settings& st = appSettings();
    const int s = uiScale();
    QPainter& p = *request.painter;
    const std::uint8_t kind = kindOf(request.itemData);
    const bool expandable = isExpandable(data, kind);
    const QRect& rect = request.rect;

    // Selected rows get the flat selected colour; date rows and expandable rows share the cinema
    // gradient; every other row gets the film gradient.
    if (request.selected)
        gradientFill(p, rect, st.CISelectedLine, st.CISelectedLine);
    else if (kind == kKindDate || expandable)
        gradientFill(p, rect, st.CIBackgrdCinema[0], st.CIBackgrdCinema[1]);
    else
        gradientFill(p, rect, st.CIBackgrdFilm[0], st.CIBackgrdFilm[1]);

    if (kind == kKindTimes || kind == kKindDate) {
        const auto& row = *reinterpret_cast<const TextRow*>(request.itemData);
        const bool times = kind == kKindTimes;
        const int left = times ? 0 : view->boxSize + 4 * s;
        QRect text(left, rect.top() + 2 * s, std::max(view->textRight - left, 1), rect.height() - 2 * s);
        p.setPen(toQColor(times ? st.CITimeFont.colour : st.CIFilmFont.colour));
        (times ? *view->timeWrap : *view->filmWrap)
            .draw(p, text, view->textOf(row), row.length, times ? Qt::AlignHCenter : Qt::AlignLeft);
        return;
    }
    if (kind != kKindCinema && kind != kKindFilm)
        return;

    int left = 3 * s;
    if (expandable) {
        const std::uint8_t state = *expandStateOf(request.itemData);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The arrows bitmap holds two 24-pixel cells side by side: the left one for an open or
        // pending state, the right one for closed, scaled to boxSize.
        p.drawImage(QRect(left, rect.top() + 2 * s, view->boxSize, view->boxSize),
                    transparentBitmap(kBitmapExpandArrows), QRect(state != 0 ? 0 : 24, 0, 24, 24));
        left += view->boxSize + 4 * s;
    }
    QRect text(left, rect.top(), std::max(view->textRight - left, 1), rect.height());
    // Expandable rows are left-aligned after the arrow; inner and plain rows are centred.
    const Qt::Alignment alignment = expandable ? Qt::AlignLeft : Qt::AlignHCenter;
    if (kind == kKindFilm) {
        const auto& film = *reinterpret_cast<const Film*>(request.itemData);
        p.setPen(toQColor(st.CIFilmFont.colour));
        view->filmWrap->draw(p, text, film.title.text, film.title.length, alignment);
    } else {
        const auto& cinema = *reinterpret_cast<const Cinema*>(request.itemData);
        p.setPen(toQColor(st.CIFont.colour));
        view->cinemaWrap->draw(p, text, cinema.name, cinema.nameLength, alignment);
    }
}

bool describeCinemaItem(CinemaData& data, DescribeItemRequest& request)
{
    CinemaListView* view = cinemaListViewOf(data);
    if (!view || !request.itemData || request.itemId < 0)
        return false;
    const std::uint8_t kind = kindOf(request.itemData);
    if (kind == kKindTimes || kind == kKindDate) {
        const auto& row = *reinterpret_cast<const TextRow*>(request.itemData);
        // simplified turns the line breaks and spaces of a times row into single spaces for
        // reading aloud.
        request.text = QString::fromUtf16(view->textOf(row), row.length).simplified();
        return true;
    }
    if (kind == kKindFilm) {
        const auto& film = *reinterpret_cast<const Film*>(request.itemData);
        request.text = QString::fromUtf16(film.title.text, film.title.length);
    } else if (kind == kKindCinema) {
        const auto& cinema = *reinterpret_cast<const Cinema*>(request.itemData);
        request.text = QString::fromUtf16(cinema.name, cinema.nameLength);
    } else {
        return false;
    }
    // The open state is reported only for rows that show an expander.
    if (isExpandable(data, kind))
        request.expansion = *expandStateOf(request.itemData) != 0 ? 1 : 0;
    return true;
}

QRect CinemaListView::rowRect(int index) const
{
    const CustomListBox& list = *listWindow;
    const ListItem* item = list.findItem(index);
    if (!item)
        return {};
    const int top = std::max(list.topIndex(), 0);
    int y = 0;
    // y is relative to the top row shown: the heights between it and index are added below it and
    // subtracted above it; top 3, index 5, heights 30 and 40 give y = 70.
    if (index >= top) {
        for (int i = top; i < index; ++i)
            y += list.findItem(i)->height;
    } else {
        for (int i = index; i < top; ++i)
            y -= list.findItem(i)->height;
    }
    return QRect(0, y, list.controlWidth(), item->height);
}

void CinemaListView::press(int x, int y, bool fromPen)
{
    CustomListBox& list = *listWindow;
    // With nothing selected a pen tap only selects.
    if (list.getCurSel() < 0) {
        if (fromPen)
            list.lbuttonDown(x, y);
        return;
    }
    // A tap outside the selected row moves the selection first; a tap inside it keeps it.
    if (fromPen && !rowRect(list.getCurSel()).contains(x, y))
        list.lbuttonDown(x, y);
    const int selected = list.getCurSel();
    if (selected < 0)
        return;
    const quintptr item = list.getItemData(selected);
    const int kind = kindOf(item);
    // Taps in the expander zone, the box plus 7 scaled pixels from the left, wait for the pen-up.
    if ((kind == kKindCinema || kind == kKindFilm) && isExpandable(data, kind) && x <= boxSize + 7 * uiScale())
        return;  // the pen-up acts on the expander
    if (kind != kKindFilm)
        return;
    if (fromPen) {
        holdPoint_ = QPoint(x, y);
        holdTimer_->start();
    } else {
        // A press not from the pen acts at once as a pen-up at x 7, inside the expander zone.
        penUp(7, y);
    }
}

void CinemaListView::penUp(int x, int y)
{
    CustomListBox& list = *listWindow;
    const int selected = list.getCurSel();
    // Only a release inside the selected row's rectangle and within the expander zone of an
    // expandable row toggles it.
    if (selected < 0 || !rowRect(selected).contains(x, y))
        return;
    const quintptr item = list.getItemData(selected);
    const int kind = kindOf(item);
    if ((kind != kKindCinema && kind != kKindFilm) || !isExpandable(data, kind) || x > boxSize + 7 * uiScale())
        return;
    std::uint8_t& state = *expandStateOf(item);
    // An open row closes; a closed one is marked 2 and settled, which closes every other record of
    // its kind.
    if (state == 1) {
        state = 0;
    } else {
        state = 2;
        settleExpansion(data, kind);
    }
    HeaderBar* bar = barOf(data);
    const int position = buildCinemaList(data, bar ? bar->selectedChannel : 0, bar ? bar->selectedDay : 0);
    // After the rebuild the open outer row is selected and scrolled to the top, or the same index
    // when nothing is open.
    const int target = position >= 0 ? position : selected;
    list.setCurSel(target);
    list.setTopIndex(target);
}

void CinemaListView::openContextMenu(const QPoint& at)
{
    if (!selectedFilm())
        return;  // the page is only for films
    QMenu menu(listWindow);
    menu.setObjectName(QStringLiteral("cinemaListMenu"));
    QAction* about = menu.addAction(QStringLiteral("О фильме"));
    about->setData(kCommandAboutFilm);
    if (menu.exec(at + QPoint(5, 0)) != about)
        return;
    // The film is looked up again once the menu closes rather than held across exec.
    Film* film = selectedFilm();
    if (!film)
        return;
    // Full screen is suspended while the film page is open and taken up again after it.
    viewHost().suspendFullScreen(true);
    filmPage(listWindow, *film);
    viewHost().suspendFullScreen(false);
    // The keys (the context key among them) go to the list again.
    if (listWindow)
        listWindow->setFocus();
}

bool CinemaListView::eventFilter(QObject* watched, QEvent* event)
{
    if (!listWindow)
        return false;
    CustomListBox& list = *listWindow;
    if (watched == list.viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            if (mouse->button() == Qt::LeftButton)
                press(at.x(), at.y(), true);
            else if (mouse->button() == Qt::RightButton)
                list.lbuttonDown(at.x(), at.y());  // the hold begins with a tap that selects
            list.setFocus();
            // Presses are consumed so the list's own press handling doesn't run; moves and
            // releases pass on to it.
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->position().toPoint() - holdPoint_).manhattanLength() > 4 * uiScale())
                holdTimer_->stop();
            return false;
        }
        case QEvent::MouseButtonRelease: {
            holdTimer_->stop();
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                penUp(mouse->position().toPoint().x(), mouse->position().toPoint().y());
            return false;
        }
        case QEvent::ContextMenu: {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            openContextMenu(menu->globalPos());
            return true;
        }
        default:
            return false;
        }
    }
    if (watched != &list)
        return false;
    auto atSelectedRow = [&] {
        const int selected = list.getCurSel();
        if (selected >= 0)
            openContextMenu(list.viewport()->mapToGlobal(rowRect(selected).topLeft()));
        return true;
    };
    if (event->type() == QEvent::ContextMenu)
        return atSelectedRow();  // from the keyboard: at the selected row
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The context key and Shift+F10, whether or not the platform turns them
    // into a context-menu request.
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
        key->accept();
        return atSelectedRow();
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A tap on the row's expander: a film's or, grouped by cinema, a
        // cinema's showings open or close.
        const int selected = list.getCurSel();
        if (selected >= 0)
            penUp(7, rowRect(selected).top() + 4);
        return true;
    }
    // With the joystick setting, Left and Right open the channel and day selectors.
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && appSettings().UseJoystick) {
        viewHost().sendCommand(key->key() == Qt::Key_Left ? kButtonChannel : kButtonDay);
        return true;
    }
    return false;
}

void fillCinemaSelector(CinemaData& data)
{
    QListWidget* list = viewHost().channelList();
    if (!list)
        return;
    list->clear();
    // The heading row is the selector's entry 0; the films or cinemas follow in table order, so
    // entry n is record n - 1, as buildCinemaList reads it.
    const QString label = data.byFilm ? QStringLiteral("Киноафиша") : QStringLiteral("Кинотеатры");
    list->addItem(label);
    auto add = [&](const char16_t* text, int length) { list->addItem(QString::fromUtf16(text, length)); };
    if (data.byFilm) {
        for (const Film& f : data.films)
            add(f.title.text, f.title.length);
    } else {
        for (const Cinema& c : data.cinemas)
            add(c.name, c.nameLength);
    }
    // Whole rows and cut names, as the channel list has.
    QWidget* view = list->parentWidget();
    fitPopupList(list, 12, view ? view->width() : list->width(), viewHost().barHeight());
    list->setCurrentRow(0);
    setSelectorText(data, 0);
}

void setSelectorText(CinemaData& data, int entry)
{
    HeaderBar* bar = barOf(data);
    if (!bar)
        return;
    QListWidget* list = viewHost().channelList();
    // A long caption is cut to 10 units plus "..": a 13-unit name shows its first 10 units.
    QString text = list && list->item(entry) ? popupEntryText(list->item(entry)).left(100) : QString();
    if (text.size() > 10)
        text = text.left(10) + QStringLiteral("..");
    bar->barWindow->setCaption(kButtonChannel, text);
    bar->selectedChannel = entry;
    bar->barWindow->setButtonWidth(kButtonChannel, bar->barWindow->captionWidth(kButtonChannel));
    relayoutHeaderBar(*bar);
}

bool buildCinemaDayMenu(CinemaData& data)
{
    HeaderBar* bar = barOf(data);
    if (!bar || !bar->dayMenu)
        return false;
    bar->dayMenu->clear();
    auto* group = new QActionGroup(bar->dayMenu);
    group->setExclusive(true);
    for (int i = 0; i < data.dayCount; ++i) {
        const bool today = isToday(data.days[i]);
        const QString text = today ? QStringLiteral("Сегодня") : dayText(data, i);
        // A day without a label stops the build with the menu only partly filled and returns
        // false.
        if (text.isEmpty())
            return false;
        QAction* action = bar->dayMenu->addAction(text);
        // The action data is 1 for today and otherwise the day's index plus one.
        action->setData(today ? 1 : i + 1);
        action->setCheckable(true);
        // The first day is the one shown at first, today or the first day to come.
        action->setChecked(i == 0);
        group->addAction(action);
    }
    // Once the menu is built the selector is refilled and the day button reset to the first day.
    fillCinemaSelector(data);
    setCinemaDayButton(data, 0);
    return true;
}

void setCinemaDayButton(CinemaData& data, int day)
{
    HeaderBar* bar = barOf(data);
    if (!bar)
        return;
    QString caption;
    if (data.searchActive)
        caption = QStringLiteral("Поиск");
    else if (day == 0 && (data.dayCount == 0 || oleDay(data.days[0]) <= oleDay(localNow())))
        caption = QStringLiteral("Сегодня");
    else
        caption = dayText(data, day);
    bar->barWindow->setCaption(kButtonDay, caption);
    bar->selectedDay = day;
    if (!data.searchActive)
        markDay(*bar, day);
    bar->barWindow->setButtonEnabled(kButtonDay, data.dayCount > 0);
    bar->barWindow->setButtonWidth(kButtonDay, bar->barWindow->captionWidth(kButtonDay) - 24 * uiScale());
    relayoutHeaderBar(*bar);
}

void cinemaDayButtonCommand(CinemaData& data)
{
    HeaderBar* bar = barOf(data);
    if (!bar || !bar->dayMenu || data.dayCount == 0)
        return;
    QAction* chosen = execDayMenu(*bar);
    if (!chosen)
        return;
    // The day is the action's position in the menu, which buildCinemaDayMenu fills with one action
    // per day in order.
    const int day = static_cast<int>(bar->dayMenu->actions().indexOf(chosen));
    if (day < 0 || day >= data.dayCount)
        return;
    chosen->setChecked(true);
    setCinemaDayButton(data, day);
    // Settling both kinds closes every record not marked 2, so a new day starts with rows closed.
    settleExpansion(data, kKindCinema);
    settleExpansion(data, kKindFilm);
    buildCinemaList(data, bar->selectedChannel, day);
}

void cinemaSelectorChosen(CinemaData& data, int entry)
{
    // The popup is hidden even when nothing was chosen.
    if (QListWidget* list = viewHost().channelList())
        list->hide();
    if (entry < 0)
        return;
    setSelectorText(data, entry);
    settleExpansion(data, kKindFilm);
    settleExpansion(data, kKindCinema);
    buildCinemaList(data, entry, barOf(data) ? barOf(data)->selectedDay : 0);
}
