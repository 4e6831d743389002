#include "controls/devicescreen.h"

#include "controls/drawing.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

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

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Scroll bars themselves are scale times as wide; asked without a
        // scroll bar the style answers for scale 1, as callers that multiply
        // by scale expect.
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric == PM_ScrollBarExtent && qobject_cast<const QScrollBar*>(widget))
            return value * uiScale();
        return value;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The device marks checked items only: an unchecked item draws as a
        // plain one, its text still in line with the others.
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                item && item->checkType != QStyleOptionMenuItem::NotCheckable && !item->checked) {
                QStyleOptionMenuItem plain(*item);
                plain.checkType = QStyleOptionMenuItem::NotCheckable;
                QProxyStyle::drawControl(element, &plain, painter, widget);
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
        auto* parentMenu = menu ? qobject_cast<QMenu*>(menu->parentWidget()) : nullptr;
        QRect placed = keepInside(wanted, area);
        if (parentMenu && parentMenu->isVisible() && wanted.right() > area.right()) {
            // A submenu without room on the right opens on the left, and
            // where that would cover its menu, above or below its item.
            const QRect parent = parentMenu->geometry();
            wanted.moveRight(parent.left() - 1);
            placed = keepInside(wanted, area);
            if (placed.intersects(parent) && parentMenu->activeAction()) {
                const QRect item(parentMenu->mapToGlobal(parentMenu->actionGeometry(parentMenu->activeAction()).topLeft()),
                                 parentMenu->actionGeometry(parentMenu->activeAction()).size());
                QRect above = placed;
                above.moveBottom(item.top() - 1);
                QRect below = placed;
                below.moveTop(item.bottom() + 1);
                if (area.contains(above))
                    placed = above;
                else if (area.contains(below))
                    placed = below;
            }
        }
        if (placed != popup->geometry())
            popup->setGeometry(placed);
        return false;
    }
};

}  // namespace

void setDeviceWindow(QWidget* window)
{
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

void applyDeviceLook()
{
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
    QWidget* parent = list->parentWidget();
    if (!parent || list->count() == 0)
        return;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideNone);
    const int frame = 2 * list->frameWidth();
    const int bar = deviceScrollBarWidth();
    const int room = parent->height() - top;
    // Every row as high as the style makes it; as many whole rows as fit.
    const int row = std::max(list->sizeHintForRow(0), 1);
    const int rows = std::clamp(std::min(list->count(), maxRows), 1, std::max((room - frame) / row, 1));
    const bool scrolls = rows < list->count();
    list->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

    // The entries' full texts stay in the tool tips; the shown ones are cut
    // where the list can't be wide enough.
    QFontMetrics metrics(list->font());
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 4 * uiScale();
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
    const int width = std::min({widest + padding + frame + bar, maxWidth, parent->width()});
    const int textRoom = width - padding - frame - (scrolls ? bar : 0);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setText(elideWithDots(item->data(Qt::ToolTipRole).toString(), list->font(), textRoom));
    }
    list->setGeometry(0, top, width, rows * row + frame);
}
