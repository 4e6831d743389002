/*
 * Builds and runs the header bar above the listings: a widget with the channel, clock and day
 * buttons laid out left to right, plus the day menu and the channel list. createHeaderBar makes
 * the widget, bold font and empty menu and hands the HeaderBar to the DataSet. fillSelectors then
 * fills the menu and list from a loaded TvData. showChannel and showDay set a caption and width,
 * relayout the bar and set the list view's mode. A tap on a button posts its id through viewHost;
 * the day and channel commands lead back to showDay or showChannel and buildTvList. While deferral
 * is on, the channel list's fit waits in one file-level record until fitChannelList runs.
 */
#include "tvviews/headerbar.h"

#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "settings/settings.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"
#include "tvviews/viewhost.h"

#include <QActionGroup>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

// A fit of channelList left for later, with the sizes it is to be made for.
struct PendingFit {
    // A QPointer, so a list destroyed before the deferred fit leaves it null and fitChannelList
    // does nothing.
    QPointer<QListWidget> list;
    int maxWidth = 0;
    int top = 0;
    QSize parentSize;
};
// At most one fit waits; each fillSelectors replaces it.
PendingFit pendingFit;
bool fitsDeferred = false;

// min(channels, 10) + 2 rows of text, no wider than the view; longer names
// are cut with "..".
void fitChannelListTo(QListWidget* list, const PendingFit& sizes)
{
    fitPopupList(list, 12, sizes.maxWidth, sizes.top, sizes.parentSize);
}

// The buttons a screen reader sees, by command id: those shown with a caption.
QList<std::pair<int, PaintedPart>> accessibleButtons(const HeaderBarWidget& bar)
{
    // Only parts with a non-zero width and a non-empty name are kept, so the activation lambda's
    // index counts this filtered list, not buttons_.
    QList<std::pair<int, PaintedPart>> buttons;
    for (int id : {kButtonChannel, kButtonClock, kButtonDay}) {
        PaintedPart part;
        part.role = QAccessible::Button;
        part.rect = bar.buttonRect(id);
        part.enabled = bar.buttonEnabled(id);
        part.name = bar.caption(id);
        if (id == kButtonClock) {
            // The clock is read as static text named by the host's clock, not by its caption, and
            // can never be activated.
            part.role = QAccessible::StaticText;
            part.name = viewHost().clockText();
            part.description = QStringLiteral("Время");
        } else if (id == kButtonDay) {
            part.description = QStringLiteral("День");
        }
        if (part.rect.width() > 0 && !part.name.isEmpty())
            buttons.append({id, part});
    }
    return buttons;
}

}  // namespace

HeaderBarWidget::HeaderBarWidget(HeaderBarPainter* painter, QWidget* parent) : QWidget(parent), painter_(painter)
{
    setObjectName(QStringLiteral("headerBar"));
    // This order is the layout order: buttonRect sums widths in it. Every width starts at 0, so
    // all rects are empty until showChannel, showDay and relayoutHeaderBar size them.
    buttons_ = {{kButtonChannel, {}, 0}, {kButtonClock, {}, 0}, {kButtonDay, {}, 0}};
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A screen reader reads the buttons by their captions, the clock by its
    // time. The parts come first: naming the bar makes its interface.
    setPaintedParts(
        this,
        [this] {
            QList<PaintedPart> parts;
            for (const auto& [id, part] : accessibleButtons(*this))
                parts.append(part);
            return parts;
        },
        [this](int index) {
            // The list is rebuilt at activation so the index matches what the reader was given;
            // only enabled Button parts post a command.
            const auto buttons = accessibleButtons(*this);
            if (index < buttons.size() && buttons[index].second.role == QAccessible::Button &&
                buttons[index].second.enabled)
                viewHost().postCommand(buttons[index].first);
        },
        QAccessible::ToolBar);
    setAccessibleName(QStringLiteral("Панель выбора"));
}

HeaderBarWidget::Button* HeaderBarWidget::find(int id)
{
    for (Button& b : buttons_)
        if (b.id == id)
            return &b;
    return nullptr;
}

const HeaderBarWidget::Button* HeaderBarWidget::find(int id) const
{
    return const_cast<HeaderBarWidget*>(this)->find(id);
}

void HeaderBarWidget::setCaption(int id, const QString& caption)
{
    if (Button* b = find(id)) {
        // Captions longer than 30 characters are cut.
        b->caption = caption.left(30);
        update();
    }
}

QString HeaderBarWidget::caption(int id) const
{
    const Button* b = find(id);
    return b ? b->caption : QString();
}

void HeaderBarWidget::setButtonWidth(int id, int width)
{
    if (Button* b = find(id)) {
        // Negative widths become 0, e.g. the clock when the other two buttons are wider than the
        // bar.
        b->width = std::max(0, width);
        update();
    }
}

void HeaderBarWidget::setButtonEnabled(int id, bool enabled)
{
    if (Button* b = find(id)) {
        b->enabled = enabled;
        update();
    }
}

bool HeaderBarWidget::buttonEnabled(int id) const
{
    const Button* b = find(id);
    return b && b->enabled;
}

int HeaderBarWidget::buttonWidth(int id) const
{
    const Button* b = find(id);
    return b ? b->width : 0;
}

QRect HeaderBarWidget::buttonRect(int id) const
{
    // x is the total width of the buttons before this one; an unknown id gets an empty rect that
    // contains no point.
    int x = 0;
    for (const Button& b : buttons_) {
        if (b.id == id)
            return QRect(x, 0, b.width, height());
        x += b.width;
    }
    return {};
}

int HeaderBarWidget::captionWidth(int id) const
{
    const int s = uiScale();
    const Button* b = find(id);
    // Measured in the widget's font, the bold font set in createHeaderBar.
    int text = b ? QFontMetrics(font()).horizontalAdvance(b->caption) : 0;
    // At scale 1 the channel button is the text plus 39; the day button is the text plus 43, and
    // showDay takes back 24, leaving text plus 19.
    if (id == kButtonChannel)
        return 8 * s + 8 * (s + 1) + text + 4 * s + 7 * s + 2 + 2 * s;
    // The day button's natural width, of which 24 x scale is given back.
    return 4 * s + text + 4 * s + 7 * s + 2 + 2 * s + 24 * s;
}

int HeaderBarWidget::buttonAt(const QPoint& point) const
{
    for (const Button& b : buttons_)
        if (buttonRect(b.id).contains(point))
            return b.id;
    // 0 means no button; find(0) is null, so buttonEnabled(0) is false.
    return 0;
}

void HeaderBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0xF4, 0xF6, 0xF9));
    shade.setColorAt(1, QColor(0xD9, 0xDF, 0xE8));
    p.fillRect(rect(), shade);
    p.setPen(QColor(0xA0, 0xAA, 0xB8));
    p.drawLine(0, height() - 1, width(), height() - 1);
    p.setPen(Qt::black);
    p.setFont(font());
    for (const Button& b : buttons_) {
        if (painter_) {
            p.save();
            // save and restore keep one button's pen or font changes from reaching the next.
            painter_->drawHeaderButton(p, b.id, buttonRect(b.id), pressed_ == b.id);
            p.restore();
        }
    }
}

void HeaderBarWidget::mousePressEvent(QMouseEvent* event)
{
    pressed_ = buttonAt(event->position().toPoint());
    // A press on a disabled button or on no button counts as no press.
    if (!buttonEnabled(pressed_))
        pressed_ = 0;
    update();
}

void HeaderBarWidget::mouseReleaseEvent(QMouseEvent* event)
{
    int id = pressed_;
    pressed_ = 0;
    update();
    // The command is posted only when the release lands on the pressed button; dragging off
    // cancels it.
    if (id && buttonAt(event->position().toPoint()) == id)
        viewHost().postCommand(id);
}

HeaderBar::~HeaderBar()
{
    // Deletes the widget and menu only if they still exist; QPointer reads null once Qt has
    // destroyed them.
    delete dayMenu.data();
    delete barWindow.data();
}

HeaderBar* headerBarOf(DataSet& data)
{
    return static_cast<HeaderBar*>(data.headerBar.get());
}

HeaderBar* createHeaderBar(DataSet& data, QWidget* parent, HeaderBarPainter* painter)
{
    auto bar = std::make_unique<HeaderBar>();
    bar->boldFont = makeWindowFont(parent, 8, 700, true, false);
    bar->barWindow = new HeaderBarWidget(painter, parent);
    bar->barWindow->setFont(bar->boldFont);
    bar->barWindow->setGeometry(0, 0, parent ? parent->width() : 0, HeaderBarWidget::barHeightFor(uiScale()));
    bar->barWindow->show();
    bar->dayMenu = new QMenu(parent);
    bar->dayMenu->setObjectName(QStringLiteral("dayMenu"));
    bar->selectedDay = 0;
    ViewHost& host = viewHost();
    // The bar height goes to the host first, because the channel list is placed at
    // host.barHeight() just below.
    host.setBarHeight(bar->barWindow->height());
    if (QListWidget* list = host.channelList()) {
        list->setGeometry(0, host.barHeight(), 150, 120);
        list->setFont(bar->boldFont);
    }
    // The DataSet owns the bar from here; destroyHeaderBar's reset runs the destructor that
    // deletes the widget and menu.
    data.headerBar = std::move(bar);
    return headerBarOf(data);
}

void destroyHeaderBar(DataSet& data)
{
    data.headerBar.reset();
    viewHost().setBarHeight(0);
}

bool fillSelectors(TvData& tv)
{
    HeaderBar* bar = headerBarOf(tv);
    if (!bar)
        return false;
    bar->dayMenu->clear();
    auto* group = new QActionGroup(bar->dayMenu);
    group->setExclusive(true);
    auto addDay = [&](const QString& text, int command) {
        QAction* action = bar->dayMenu->addAction(text);
        action->setData(command);
        action->setCheckable(true);
        group->addAction(action);
        return action;
    };
    // "Now" carries command 1 and day i carries i + 2; dayButtonCommand subtracts 1, giving 0 for
    // now and i + 1 for days[i], which is also the item's menu position, so markDay marks the
    // right item.
    addDay(QStringLiteral("Сейчас"), 1)->setChecked(true);
    for (int i = 0; i < tv.dayCount; ++i) {
        String label;
        // A day without a label stops the fill with the menu partly built and the list untouched.
        if (!dayLabel(tv.days[i], label))
            return false;
        addDay(label.toQString(), i + 2);
    }

    if (QListWidget* list = viewHost().channelList()) {
        list->clear();
        list->addItem(QStringLiteral("Все каналы"));
        for (const Channel& c : tv.channels)
            list->addItem(QString::fromUtf16(c.name, c.nameLength));
        QWidget* view = list->parentWidget();
        // Sized against the list's parent view, or against the list itself when it has none.
        PendingFit sizes{list, view ? view->width() : list->width(), viewHost().barHeight(),
                         view ? view->size() : QSize()};
        // Cleared first, so a fit left by an earlier fill never outlives this one.
        pendingFit = {};
        if (fitsDeferred)
            pendingFit = sizes;
        else
            fitChannelListTo(list, sizes);
        list->setCurrentRow(0);
    }
    // Starts at all channels and now, which also sets the list mode.
    showChannel(tv, 0);
    showDay(tv, 0);
    return true;
}

QString dayCaption(TvData& tv, int day)
{
    if (tv.searchActive)
        return QStringLiteral("Поиск");
    String caption;
    if (day == 0) {
        int dt = appSettings().DT;
        // A setting of 4 shows as +6; any other value shows as it is.
        caption.format(u"Сейчас(+%d)", dt == 4 ? 6 : dt);
        return caption.toQString();
    }
    // Day k reads days[k - 1], so k must be 1 to dayCount; a larger k gives an empty caption.
    if (day > tv.dayCount || !dayLabel(tv.days[day - 1], caption))
        return QString();
    TvListView* view = tvListViewOf(tv);
    // A custom start time is appended, e.g. "(07:30)".
    if (view && view->customStartOn) {
        String time;
        time.format(u"(%02d:%02d)", view->customHour, view->customMinute);
        caption.append(time.text());
    }
    return caption.toQString();
}

QString channelCaption(TvData& tv, int channel)
{
    // Entry k of the list is channels[k - 1]; 0 or out of range means all channels. A 12-character
    // name becomes its first 10 plus "..".
    QString caption = channel <= 0 || channel > tv.channelCount()
        ? QStringLiteral("Все каналы")
        : QString::fromUtf16(tv.channels[channel - 1].name, tv.channels[channel - 1].nameLength);
    if (caption.size() > 10)
        caption = caption.left(10) + QStringLiteral("..");
    return caption;
}

namespace {

void setListMode(TvData& tv)
{
    HeaderBar* bar = headerBarOf(tv);
    TvListView* view = tvListViewOf(tv);
    if (!bar || !view)
        return;
    // Mode 0 when one channel is chosen, 1 for all channels on a chosen day, 2 for all channels
    // now.
    view->mode = bar->selectedChannel != 0 ? 0 : bar->selectedDay != 0 ? 1 : 2;
}

}  // namespace

void showDay(TvData& tv, int day)
{
    HeaderBar* bar = headerBarOf(tv);
    if (!bar)
        return;
    bar->barWindow->setCaption(kButtonDay, dayCaption(tv, day));
    bar->selectedDay = day;
    // While a search is shown, the menu keeps the mark of the day shown before.
    if (!tv.searchActive)
        markDay(*bar, day);
    bar->barWindow->setButtonWidth(kButtonDay, bar->barWindow->captionWidth(kButtonDay) - 24 * uiScale());
    // Must follow every width change, so the clock takes what the other two leave.
    relayoutHeaderBar(*bar);
    setListMode(tv);
}

void markDay(HeaderBar& bar, int position)
{
    if (!bar.dayMenu)
        return;
    const QList<QAction*> items = bar.dayMenu->actions();
    if (position >= 0 && position < items.size())
        items[position]->setChecked(true);
}

void showChannel(TvData& tv, int channel)
{
    HeaderBar* bar = headerBarOf(tv);
    if (!bar)
        return;
    bar->barWindow->setCaption(kButtonChannel, channelCaption(tv, channel));
    bar->selectedChannel = channel;
    bar->barWindow->setButtonWidth(kButtonChannel, bar->barWindow->captionWidth(kButtonChannel));
    relayoutHeaderBar(*bar);
    setListMode(tv);
}

void relayoutHeaderBar(HeaderBar& bar)
{
    HeaderBarWidget* w = bar.barWindow;
    if (!w)
        return;
    if (w->parentWidget())
        w->resize(w->parentWidget()->width(), w->height());
    // E.g. bar 320, channel 100, day 90: the clock gets 130.
    w->setButtonWidth(kButtonClock, w->width() - w->buttonWidth(kButtonChannel) - w->buttonWidth(kButtonDay));
    w->update();
}

void dayButtonCommand(TvData& tv)
{
    // The channel list is hidden even when the menu then does not open.
    if (QListWidget* list = viewHost().channelList())
        list->hide();
    HeaderBar* bar = headerBarOf(tv);
    if (!bar || !bar->dayMenu || !viewHost().tvShown())
        return;
    QAction* chosen = execDayMenu(*bar);
    if (!chosen)
        return;
    // Command minus 1: now is day 0 and the first listed day is day 1.
    int day = chosen->data().toInt() - 1;
    chosen->setChecked(true);
    showDay(tv, day);
    buildTvList(tv, bar->selectedChannel, day);
}

QAction* execDayMenu(HeaderBar& bar)
{
    QMenu* menu = bar.dayMenu;
    QWidget* w = bar.barWindow;
    if (!menu || !w)
        return nullptr;
    // Its right edge at the bar's right edge; a long menu scrolls.
    return execDeviceMenu(menu, w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1)), true);
}

void deferChannelListFit(bool on)
{
    fitsDeferred = on;
}

void fitChannelList()
{
    if (QListWidget* list = pendingFit.list) {
        // Copied and cleared before fitting, so each waiting fit runs only once.
        const PendingFit sizes = pendingFit;
        pendingFit = {};
        fitChannelListTo(list, sizes);
    }
}

void channelButtonCommand()
{
    QListWidget* list = viewHost().channelList();
    if (!list)
        return;
    // Any waiting fit is made before the list is shown or hidden.
    fitChannelList();
    if (list->isVisible()) {
        list->hide();
    } else {
        list->show();
        list->raise();
        list->setFocus();
    }
}

void channelListChosen(TvData& tv, int entry)
{
    HeaderBar* bar = headerBarOf(tv);
    // Entry 0 is all channels; a negative entry, such as no current row, is ignored.
    if (!bar || entry < 0)
        return;
    showChannel(tv, entry);
    buildTvList(tv, entry, bar->selectedDay);
}
