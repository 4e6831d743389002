#include "controls/devicescreen.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTranslator>

#include <algorithm>

namespace {

QPointer<QWidget>& deviceWindowHolder()
{
    static QPointer<QWidget> window;
    return window;
}

// The device look over the platform's style.
class DeviceStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Rows of a scroll bar drawn at a time (see drawComplexControl).
    static constexpr int kBandRows = 64;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Scroll bars themselves are scale times as wide; asked without a
        // scroll bar the style answers for scale 1, as callers that multiply
        // by scale expect.
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric == PM_ScrollBarExtent && qobject_cast<const QScrollBar*>(widget))
            return value * uiScale();
        // Every other size the look draws doubles on the large screen: menu
        // margins and marks, check boxes and radio buttons.
        switch (metric) {
        case PM_MenuHMargin:
        case PM_MenuVMargin:
        case PM_MenuScrollerHeight:
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
        case PM_MenuButtonIndicator:
        case PM_SmallIconSize:
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return value * uiScale();
        default:
            return value;
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const int s = uiScale();
        if (type == CT_MenuItem && s > 1) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem wider(*item);
                wider.maxIconWidth = std::max(item->maxIconWidth, 20 * s);  // the check column
                QSize result = QProxyStyle::sizeFromContents(type, &wider, size, widget);
                if (item->menuItemType != QStyleOptionMenuItem::Separator)
                    result.rheight() += 4 * (s - 1);
                return result;
            }
        }
        if (s > 1 && (type == CT_ComboBox || type == CT_SpinBox)) {
            // Room for the doubled arrow or buttons beside the text.
            if (const auto* complex = qstyleoption_cast<const QStyleOptionComplex*>(option)) {
                const SubControl part = type == CT_ComboBox ? SC_ComboBoxArrow : SC_SpinBoxUp;
                const ComplexControl control = type == CT_ComboBox ? CC_ComboBox : CC_SpinBox;
                QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
                result.rwidth() += QProxyStyle::subControlRect(control, complex, part, widget).width() * (s - 1);
                return result;
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
        const int s = uiScale();
        if (s == 1)
            return r;
        // Spin buttons and drop-down arrows as wide again on the large screen.
        if (control == CC_SpinBox) {
            const int extra = QProxyStyle::subControlRect(control, option, SC_SpinBoxUp, widget).width() * (s - 1);
            if (sub == SC_SpinBoxUp || sub == SC_SpinBoxDown)
                r.setLeft(r.left() - extra);
            else if (sub == SC_SpinBoxEditField)
                r.setRight(r.right() - extra);
        } else if (control == CC_ComboBox) {
            const int extra = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget).width() * (s - 1);
            if (sub == SC_ComboBoxArrow)
                r.setLeft(r.left() - extra);
            else if (sub == SC_ComboBoxEditField)
                r.setRight(r.right() - extra);
        }
        return r;
    }

    // Focus shows the same clear frame on every control, at both scales,
    // whether it came by Tab or with the dialog.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameFocusRect) {
            // A marked row of a list shows its focus by its highlight: rows
            // are only as high as their text, which a frame would cover.
            const bool markedRow = (option->state & State_Item) && (option->state & State_Selected);
            if (!markedRow)
                drawFocusFrame(*painter, option->rect);
            return;
        }
        if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && (option->state & State_HasFocus)) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
                QStyleOptionFrame plain(*frame);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
                if (element == PE_PanelLineEdit)
                    drawFocusFrame(*painter, option->rect);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (option->state & State_HasFocus) {
            if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
                QStyleOptionComboBox plain(*combo);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawComplexControl(control, &plain, painter, widget);
                drawFocusFrame(*painter, option->rect);
                return;
            }
            if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
                QStyleOptionSpinBox plain(*spin);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawComplexControl(control, &plain, painter, widget);
                drawFocusFrame(*painter, option->rect);
                return;
            }
            if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
                QStyleOptionToolButton plain(*tool);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawComplexControl(control, &plain, painter, widget);
                drawFocusFrame(*painter, option->rect);
                return;
            }
        }
        // A tall bar's groove and slider are gradient fills of a line per
        // row, which Qt shares out from 96 rows up to threads it starts for
        // the purpose (two threads, a fifth of the first paint's time).
        // Drawn whole into bands of fewer rows, each laid over the place it
        // belongs, the bar keeps its pixels and the paint stays on this
        // thread.
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control == CC_ScrollBar && bar && option->rect.height() > kBandRows
            && painter->device()->devicePixelRatio() == 1 && painter->transform().type() <= QTransform::TxTranslate) {
            // Only the bar's own rect, as its widget's paint is clipped to it.
            const QRect whole = option->rect;
            QImage band(whole.width(), kBandRows, QImage::Format_ARGB32_Premultiplied);
            for (int top = whole.top(); top <= whole.bottom(); top += kBandRows) {
                band.fill(Qt::transparent);
                QPainter bandPainter(&band);
                bandPainter.setPen(painter->pen());
                bandPainter.setBrush(painter->brush());
                bandPainter.setFont(painter->font());
                bandPainter.setRenderHints(painter->renderHints());
                bandPainter.translate(-whole.left(), -top);
                QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
                bandPainter.end();
                painter->drawImage(QPoint(whole.left(), top), band,
                                   QRect(0, 0, whole.width(), std::min(kBandRows, whole.bottom() + 1 - top)));
            }
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButton && (option->state & State_HasFocus)) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton plain(*button);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawControl(element, &plain, painter, widget);
                drawFocusFrame(*painter, option->rect);
                return;
            }
        }
        // The device marks checked items only: an unchecked item draws as a
        // plain one, its text still in line with the others.
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem drawn(*item);
                drawn.maxIconWidth = std::max(item->maxIconWidth, 20 * uiScale());
                if (item->checkType != QStyleOptionMenuItem::NotCheckable && !item->checked)
                    drawn.checkType = QStyleOptionMenuItem::NotCheckable;
                QProxyStyle::drawControl(element, &drawn, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QPointer<QStyle>& styleHolder()
{
    static QPointer<QStyle> style;
    return style;
}

// Keeps pop-up windows (menus, combo-box lists, tool tips) inside the device
// screen as they open.
class PopupKeeper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* popup = static_cast<QWidget*>(watched);
        const Qt::WindowType type = popup->windowType();
        if (!popup->isWindow() || (type != Qt::Popup && type != Qt::ToolTip) || !deviceWindow())
            return false;
        const QRect area = deviceScreenRect();
        QRect wanted = popup->geometry();
        auto* menu = qobject_cast<QMenu*>(popup);
        if (menu && wanted.width() > area.width()) {
            // Too wide for the screen (an edit field's menu with its
            // "Ctrl+Shift+Z"): the shortcuts go, which no handheld has, so
            // that the items show whole rather than cut.
            for (QAction* action : menu->actions())
                action->setShortcutVisibleInContextMenu(false);
            wanted.setSize(menu->sizeHint());
        }
        auto* parentMenu = menu ? qobject_cast<QMenu*>(menu->parentWidget()) : nullptr;
        QRect placed = keepInside(wanted, area);
        if (parentMenu && parentMenu->isVisible() && !area.contains(wanted)) {
            // A submenu opens beside its menu, right or left, inside the
            // screen; where neither side has room, it takes the place that
            // covers least of its menu (above or below its item counts too).
            const QRect parent = parentMenu->geometry();
            QList<QRect> candidates;
            QRect right = wanted;
            right.moveLeft(parent.right() + 1);
            QRect left = wanted;
            left.moveRight(parent.left() - 1);
            candidates << keepInside(right, area) << keepInside(left, area);
            if (QAction* active = parentMenu->activeAction()) {
                const QRect item(parentMenu->mapToGlobal(parentMenu->actionGeometry(active).topLeft()),
                                 parentMenu->actionGeometry(active).size());
                QRect above = candidates.front();
                above.moveBottom(item.top() - 1);
                QRect below = candidates.front();
                below.moveTop(item.bottom() + 1);
                for (const QRect& r : {above, below})
                    if (area.contains(r))
                        candidates << r;
            }
            auto covered = [&parent](const QRect& r) {
                const QRect common = r.intersected(parent);
                return common.isEmpty() ? 0 : common.width() * common.height();
            };
            placed = candidates.front();
            for (const QRect& r : candidates)
                if (covered(r) < covered(placed))
                    placed = r;
        }
        if (placed != popup->geometry())
            popup->setGeometry(placed);
        return false;
    }
};

// A long menu as a scrolling list: one row per item, the checked item
// marked, inside the device screen.
class MenuList : public QFrame {
public:
    explicit MenuList(QMenu* menu) : QFrame(nullptr, Qt::Popup)
    {
        setObjectName(QStringLiteral("deviceMenuList"));
        setFrameShape(QFrame::Box);
        setLineWidth(1);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        list_ = new QListWidget(this);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setFont(menu->font());
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->verticalScrollBar()->setStyle(deviceStyle());
        list_->setMouseTracking(true);
        list_->setUniformItemSizes(true);
        layout->addWidget(list_);

        const int s = uiScale();
        const int mark = 12 * s;
        list_->setIconSize(QSize(mark, mark));
        QPixmap none(mark, mark);
        none.fill(Qt::transparent);
        QPixmap dot = none;
        {
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(palette().color(QPalette::WindowText));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(mark / 2.0 - 3 * s, mark / 2.0 - 3 * s, 6 * s, 6 * s));
        }
        const int rowHeight = QFontMetrics(list_->font()).height() + 8 * s;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QString text = action->text();
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
            auto* item = new QListWidgetItem(QIcon(action->isChecked() ? dot : none), text, list_);
            item->setSizeHint(QSize(0, rowHeight));
            item->setData(kCheckedEntryRole, action->isChecked());  // the dot, for a screen reader
            if (!action->isEnabled())
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            actions_.append(action);
            if (action->isChecked() && !list_->currentItem())
                list_->setCurrentItem(item);
        }
        if (!list_->currentItem() && list_->count() > 0)
            list_->setCurrentRow(0);
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(item); });
        // The pointer follows the rows only when it moves itself: rows that
        // scroll under a resting pointer leave the keys' choice alone.
        connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
            if (QCursor::pos() != restingAt_)
                list_->setCurrentItem(item);
        });
        list_->installEventFilter(this);
        restingAt_ = QCursor::pos();
    }

    QAction* run(const QPoint& at, bool alignedRight)
    {
        const QRect area = deviceScreenRect();
        const int frame = 2 * (lineWidth() + 1);
        const int rowHeight = list_->count() > 0 ? list_->sizeHintForRow(0) : 1;
        const int bar = deviceScrollBarWidth();
        const int rows = std::min(static_cast<int>(list_->count()), std::max(1, (area.height() - frame) / rowHeight));
        const QFontMetrics metrics(list_->font());
        int widest = 0;
        for (int i = 0; i < list_->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(list_->item(i)->text()));
        // The mark's column, the text and a margin each side, as a menu has.
        const int s = uiScale();
        const int width = list_->iconSize().width() + widest + 20 * s + frame + (rows < list_->count() ? bar : 0);
        const QPoint corner = alignedRight ? at - QPoint(width - 1, 0) : at;
        setGeometry(keepInside(QRect(corner, QSize(width, rows * rowHeight + frame)), area));
        show();
        list_->setFocus();
        if (list_->currentItem())
            list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
        return chosen_;
    }

    QListWidget* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == list_ && event->type() == QEvent::KeyPress)
            restingAt_ = QCursor::pos();
        return QFrame::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Select:
            choose(list_->currentItem());
            return;
        case Qt::Key_Escape:
        case Qt::Key_F1:
        case Qt::Key_F2:
        case Qt::Key_F10:
        case Qt::Key_Left:
        case Qt::Key_Right:
            close();
            return;
        default:
            QFrame::keyPressEvent(event);
        }
    }
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        if (loop_)
            loop_->quit();
    }

private:
    void choose(QListWidgetItem* item)
    {
        if (!item || !(item->flags() & Qt::ItemIsEnabled))
            return;
        chosen_ = actions_.value(list_->row(item));
        close();
    }

    QListWidget* list_ = nullptr;
    QList<QAction*> actions_;
    QAction* chosen_ = nullptr;
    QEventLoop* loop_ = nullptr;
    QPoint restingAt_;
};

QPointer<MenuList>& openMenuList()
{
    static QPointer<MenuList> open;
    return open;
}

}  // namespace

QAction* execDeviceMenu(QMenu* menu, const QPoint& at, bool alignedRight)
{
    if (!menu)
        return nullptr;
    const QRect area = deviceScreenRect();
    // The height the menu needs in one column, whatever Qt would make of it.
    menu->ensurePolished();
    int needed = 2 * (menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu) +
                      menu->style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, menu));
    bool submenus = false;
    for (QAction* action : menu->actions()) {
        submenus = submenus || action->menu();
        if (action->isVisible())
            needed += menu->actionGeometry(action).height();
    }
    if (submenus || needed <= area.height()) {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            highlightFirstItem(menu, true);
        const QSize size = menu->sizeHint();
        const QPoint corner = alignedRight ? at - QPoint(size.width() - 1, 0) : at;
        return menu->exec(keepInside(QRect(corner, size), area).topLeft());
    }
    MenuList list(menu);
    openMenuList() = &list;
    QAction* chosen = list.run(at, alignedRight);
    openMenuList() = nullptr;
    if (chosen) {
        chosen->activate(QAction::Trigger);
        emit menu->triggered(chosen);
    }
    return chosen;
}

void highlightFirstItem(QMenu* menu, bool checkedFirst)
{
    QPointer<QMenu> guard(menu);
    QMetaObject::invokeMethod(
        menu,
        [guard, checkedFirst] {
            if (!guard || !guard->isVisible() || guard->activeAction())
                return;
            QAction* first = nullptr;
            for (QAction* action : guard->actions()) {
                if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
                    continue;
                if (checkedFirst && action->isChecked()) {
                    first = action;
                    break;
                }
                if (!first)
                    first = action;
            }
            if (first && first->menu()) {
                // Made active directly, a submenu's item would open it.
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(guard, &down);
            } else if (first) {
                guard->setActiveAction(first);
            }
        },
        Qt::QueuedConnection);
}

QWidget* openDeviceMenuList()
{
    return openMenuList().data();
}

void setDeviceWindow(QWidget* window)
{
    // The dialogs that were pages of the window it leaves are their own
    // again: a dialog on the stack outlives its window in tests, and must
    // not be deleted with it.
    if (QWidget* old = deviceWindowHolder().data(); old && old != window) {
        for (QObject* child : old->children()) {
            if (child->isWidgetType() && child->property("devicePage").toBool()) {
                auto* page = static_cast<QWidget*>(child);
                page->hide();
                page->setParent(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
            }
        }
    }
    deviceWindowHolder() = window;
}

QWidget* deviceWindow()
{
    return deviceWindowHolder().data();
}

QRect deviceScreenRect()
{
    if (QWidget* window = deviceWindow())
        return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    const int s = uiScale();
    QScreen* screen = QGuiApplication::primaryScreen();
    return QRect(screen ? screen->availableGeometry().topLeft() : QPoint(), QSize(240 * s, 320 * s));
}

QRect keepInside(const QRect& wanted, const QRect& area)
{
    QRect r(wanted.topLeft(), QSize(std::min(wanted.width(), area.width()), std::min(wanted.height(), area.height())));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

QStyle* deviceStyle()
{
    QPointer<QStyle>& style = styleHolder();
    if (!style) {
        QStyle* app = QApplication::style();
        auto* proxy = qobject_cast<QProxyStyle*>(app);
        const QString name = proxy && proxy->baseStyle() ? proxy->baseStyle()->name() : app ? app->name() : QString();
        QStyle* base = QStyleFactory::create(name.isEmpty() ? QStringLiteral("Fusion") : name);
        style = new DeviceStyle(base);
        style->setParent(qApp);
    }
    return style.data();
}

int deviceScrollBarWidth()
{
    return deviceStyle()->pixelMetric(QStyle::PM_ScrollBarExtent) * uiScale();
}

bool installQtTranslations()
{
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto* translator = new QTranslator(qApp);
    // Qt's own texts (the standard context menus, the spin boxes' steps,
    // message-box buttons) in Russian, as Debian ships them.
    if (!translator->load(QStringLiteral("qt_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        !translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void applyDeviceLook()
{
    installQtTranslations();
    installAccessibility();
    QApplication::setFont(deviceFont(9));
    if (QApplication::style() != deviceStyle())
        QApplication::setStyle(deviceStyle());
    static QPointer<PopupKeeper> keeper;
    if (!keeper) {
        keeper = new PopupKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

QString elideWithDots(const QString& text, const QFont& font, int width)
{
    QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("..");
    int keep = static_cast<int>(text.size());
    while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + dots) > width)
        --keep;
    return text.left(keep).trimmed() + dots;
}

QString popupEntryText(const QListWidgetItem* item)
{
    const QString full = item->data(Qt::ToolTipRole).toString();
    return full.isEmpty() ? item->text() : full;
}

void fitPopupList(QListWidget* list, int maxRows, int maxWidth, int top)
{
    if (QWidget* parent = list->parentWidget())
        fitPopupList(list, maxRows, maxWidth, top, parent->size());
}

void fitPopupList(QListWidget* list, int maxRows, int maxWidth, int top, QSize parentSize)
{
    if (!list->parentWidget() || list->count() == 0)
        return;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideNone);
    list->setUniformItemSizes(true);
    const int frame = 2 * list->frameWidth();
    const int bar = deviceScrollBarWidth();
    const int room = parentSize.height() - top;
    // Rows as high as the text; the first entry ("all") and then at most
    // maxRows - 2 more, with one row to spare, as whole rows that fit.
    QFontMetrics metrics(list->font());
    const int row = std::max(metrics.height(), 1);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSizeHint(QSize(0, row));
    const int wanted = std::min(list->count() - 1, std::max(maxRows - 2, 0)) + 2;
    const int rows = std::clamp(wanted, 1, std::max((room - frame) / row, 1));
    const bool scrolls = rows < list->count();
    list->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

    // The widest entry measured with "W" appended, plus twice the scroll
    // bar's width, no wider than allowed; the entries' full texts stay in
    // the tool tips, the shown ones are cut where the list can't be wide
    // enough.
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        QString full = item->data(Qt::ToolTipRole).toString();
        if (full.isEmpty()) {
            full = item->text();
            item->setData(Qt::ToolTipRole, full);
        }
        widest = std::max(widest, metrics.horizontalAdvance(full + u'W'));
    }
    const int width = std::min({widest + 2 * bar + frame, maxWidth, parentSize.width()});
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 2 * uiScale();
    const int textRoom = width - padding - frame - (scrolls ? bar : 0);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setText(elideWithDots(item->data(Qt::ToolTipRole).toString(), list->font(), textRoom));
    }
    list->setGeometry(0, top, width, rows * row + frame);
}
