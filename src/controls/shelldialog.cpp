/*
 * Turns dialogs into pages: frameless sub-windows laid over the visible device window. When that
 * window is hidden, they become frameless top-level dialogs instead. A single application-wide
 * PageKeeper records pages in openPages() as they are shown and hidden. It blocks input to other
 * widgets of the same window while a page is open and returns focus afterwards. SoftKeyBar maps
 * its two soft keys, function keys, Esc, Enter and a lone Alt to command ids. initShellDialog
 * makes the page, places it in dialogArea() and wires OK and Cancel to accept and reject.
 */
#include "controls/shelldialog.h"

#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

// Empty until setDialogAreaProvider is called; dialogArea then falls back to a screen-based
// rectangle.
std::function<QRect()>& areaProvider()
{
    static std::function<QRect()> provider;
    return provider;
}

// Unscaled; every use multiplies it by uiScale().
constexpr int kBarHeight = 26;

const char kPageProperty[] = "devicePage";

// Both conditions are needed: only widgets made by makeDevicePage carry the property and are
// sub-windows.
bool isPage(const QWidget* widget)
{
    return widget->windowType() == Qt::SubWindow && widget->property(kPageProperty).toBool();
}

// focusBefore is where focus returns when the page closes. Both pointers become null if their
// widget is destroyed.
struct OpenPage {
    QPointer<QWidget> page;
    QPointer<QWidget> focusBefore;
};

QList<OpenPage>& openPages()
{
    static QList<OpenPage> pages;
    return pages;
}

// Searches from the end, so the most recently opened visible page of that window wins.
QWidget* topPageOf(const QWidget* window)
{
    const QList<OpenPage>& pages = openPages();
    for (qsizetype i = pages.size() - 1; i >= 0; --i) {
        QWidget* page = pages[i].page;
        if (page && page->isVisible() && page->window() == window)
            return page;
    }
    return nullptr;
}

// The widget must lie inside the page, be visible and enabled, and accept Tab focus. A widget with
// a focus proxy is skipped in favour of the proxy.
bool takesTabFocus(const QWidget* page, const QWidget* widget)
{
    return widget && widget != page && page->isAncestorOf(widget) && widget->isVisibleTo(page) &&
           widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The field the dialog chose in its constructor, or its first tab stop.
void focusFirstField(QWidget* page)
{
    QWidget* target = page->focusWidget();
    if (!takesTabFocus(page, target)) {
        target = nullptr;
        // The focus chain is circular, so the walk stops on returning to the page.
        for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
            if (takesTabFocus(page, w)) {
                target = w;
                break;
            }
        }
    }
    (target ? target : page)->setFocus(Qt::TabFocusReason);
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// Keeps the open pages modal: their window's other widgets get no input
// while one is open, and the focus comes back where it was.
class PageKeeper : public QObject {
public:
    using QObject::QObject;

    // Installed on the application, so it sees every widget's events, and it never consumes Show
    // or Hide.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Cheap test first, since this runs for every event in the program.
        if (type != QEvent::Show && type != QEvent::Hide && !isInputEvent(type))
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::Show) {
            if (isPage(widget))
                opened(widget);
            return false;
        }
        if (type == QEvent::Hide) {
            // Hidden itself, not with its window.
            if (isPage(widget) && widget->isHidden())
                closed(widget);
            return false;
        }
        // Input is eaten only for widgets outside the top page of their window.
        return blockedByPage(widget);
    }

private:
    void opened(QWidget* page)
    {
        // A second Show of a recorded page keeps the first saved focus.
        for (const OpenPage& open : openPages())
            if (open.page == page)
                return;
        // Captured before focusFirstField moves the focus into the page.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != page->window())
            focus = page->window()->focusWidget();
        openPages().append(OpenPage{page, focus});
        page->raise();
        focusFirstField(page);
    }

    void closed(QWidget* page)
    {
        QList<OpenPage>& pages = openPages();
        QPointer<QWidget> back;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            if (pages[i].page == page) {
                back = pages[i].focusBefore;
                pages.removeAt(i);
                break;
            }
        }
        // Also drops pages destroyed without a Hide event.
        pages.removeIf([](const OpenPage& open) { return !open.page; });
        QWidget* top = topPageOf(page->window());
        // The old focus comes back only if no page is left or it lies inside the page now on top;
        // otherwise that page's first field takes focus.
        if (back && back->isVisible() && (!top || top->isAncestorOf(back)))
            back->setFocus(Qt::OtherFocusReason);
        else if (top)
            focusFirstField(top);
    }
};

void keepPages()
{
    static QPointer<PageKeeper> keeper;
    if (!keeper) {
        keeper = new PageKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

}  // namespace

void makeDevicePage(QDialog* dialog)
{
    QWidget* host = deviceWindow();
    // Without a shown device window there is nothing to lay a page over, so the dialog becomes its
    // own frameless window.
    if (!host || host == dialog || !host->isVisible()) {
        dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        return;
    }
    keepPages();
    // A sub-window keeps Tab inside it, as a window would.
    dialog->setParent(host, Qt::SubWindow | Qt::FramelessWindowHint);
    dialog->setProperty(kPageProperty, true);
    // setParent leaves it hidden; its later Show is what PageKeeper records.
    dialog->hide();
}

void placeDevicePage(QWidget* page, const QRect& global)
{
    QWidget* parent = page->parentWidget();
    // Sub-windows take parent coordinates, so the global rectangle is mapped; a top-level dialog
    // takes it as is.
    if (page->isWindow() || !parent)
        page->setGeometry(global);
    else
        page->setGeometry(QRect(parent->mapFromGlobal(global.topLeft()), global.size()));
}

QRect globalGeometry(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QWidget* activeShellDialog()
{
    const QList<OpenPage>& pages = openPages();
    for (qsizetype i = pages.size() - 1; i >= 0; --i)
        if (pages[i].page && pages[i].page->isVisible())
            return pages[i].page;
    // Falls back to Qt's modal widget when no page is open.
    return QApplication::activeModalWidget();
}

QWidget* pageOf(const QWidget* widget)
{
    // Stops at the first window or page up the parent chain.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->isWindow() || isPage(w))
            return const_cast<QWidget*>(w);
    return nullptr;
}

bool blockedByPage(const QWidget* widget)
{
    if (!widget || openPages().isEmpty())
        return false;
    const QWidget* top = topPageOf(widget->window());
    // The top page itself and everything inside it still get input.
    return top && top != widget && !top->isAncestorOf(widget);
}

QList<SoftKey> softKeysOfMenu(int menuId)
{
    // kMenuOk gives a lone OK; every other menu id gives OK and Отмена.
    if (menuId == kMenuOk)
        return {{QStringLiteral("OK"), kCommandOk}};
    return {{QStringLiteral("OK"), kCommandOk}, {QStringLiteral("Отмена"), kCommandCancel}};
}

SoftKeyBar::SoftKeyBar(const QList<SoftKey>& keys, QWidget* parent) : QWidget(parent), keys_(keys)
{
    setFixedHeight(kBarHeight * uiScale());
    // paintEvent fills the whole bar, so Qt skips erasing it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A screen reader sees each key as a button named by its caption. The
    // keys come first: naming the bar makes its interface.
    setPaintedParts(
        this,
        [this] {
            QList<PaintedPart> parts;
            for (int i = 0; i < keys_.size(); ++i)
                parts.append({keys_[i].text, keyRect(i), QAccessible::Button, {}, isEnabled()});
            return parts;
        },
        [this](int index) {
            if (index < keys_.size() && isEnabled())
                press(keys_[index].id);
        },
        QAccessible::ToolBar);
    setAccessibleName(QStringLiteral("Программные клавиши"));
    // Keys that no control of the window took reach the window last; a
    // lone Alt is followed wherever it goes first.
    if (parent)
        pageOf(parent)->installEventFilter(this);
    qApp->installEventFilter(this);
}

int SoftKeyBar::commandOfKey(int key) const
{
    // 0 means no command.
    if (keys_.isEmpty())
        return 0;
    auto idOf = [this](int id) {
        for (const SoftKey& k : keys_)
            if (k.id == id)
                return id;
        return 0;
    };
    // A bar with one key: Esc and Backspace then act as OK, and F2 does nothing.
    const bool lone = keys_.size() == 1;
    switch (key) {
    case Qt::Key_F1:
    case Qt::Key_F10:
    case Qt::Key_Alt:
        // The left key. In an OK/Отмена bar, Esc gives kCommandCancel and Enter gives kCommandOk.
        return keys_.front().id;
    case Qt::Key_F2:
        return lone ? 0 : keys_.back().id;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return idOf(kCommandOk);
    case Qt::Key_Escape:
        return lone ? idOf(kCommandOk) : idOf(kCommandCancel);
    case Qt::Key_Backspace:
        return lone ? idOf(kCommandOk) : 0;
    default:
        return 0;
    }
}

bool SoftKeyBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* page = pageOf(this);
    // Ignores keys of other pages, of a disabled bar, or while a later page covers this one.
    if (!target || pageOf(target) != page || !isEnabled() || blockedByPage(this))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt) {
        if (key->isAutoRepeat())
            return false;
        if (type == QEvent::KeyPress) {
            // Stays set only if no other key is pressed before Alt is released; the release then
            // presses the left key and is eaten.
            altAlone_ = true;
            return false;
        }
        if (!altAlone_)
            return false;
        altAlone_ = false;
        pressedByKey_ = true;
        press(commandOfKey(Qt::Key_Alt));
        return true;
    }
    if (type == QEvent::KeyPress)
        altAlone_ = false;
    // Other keys act only when delivered to the page itself, after the focused control left them.
    if (watched != page || type != QEvent::KeyPress)
        return false;
    // Modified keys stay the controls' (Shift+F10 opens a context menu).
    if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (const int id = commandOfKey(key->key())) {
        key->accept();
        pressedByKey_ = true;
        press(id);
        return true;
    }
    return false;
}

QRect SoftKeyBar::keyRect(int position) const
{
    // Two places, left and right, with the input-panel button between them.
    int half = width() / 2;
    int panel = 24 * uiScale();
    // At width 240 and scale 1, the left place is x 0–107 and the right starts at 132, both 108
    // wide. A lone key takes the left place.
    if (keys_.size() == 1 || position == 0)
        return QRect(0, 0, half - panel / 2, height());
    return QRect(half + panel / 2, 0, width() - half - panel / 2, height());
}

// pressedByKey_ is set by the key paths before this call and cleared by a click.
void SoftKeyBar::press(int id)
{
    emit command(id);
}

void SoftKeyBar::setInputPanelShown(bool shown)
{
    // Repaints only on a real change.
    if (shown != inputPanelShown_) {
        inputPanelShown_ = shown;
        update();
    }
}

void SoftKeyBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0x3C, 0x4A, 0x5E));
    shade.setColorAt(1, QColor(0x1E, 0x26, 0x33));
    p.fillRect(rect(), shade);
    QFont font = makeWindowFont(this, 9, 700, true, false);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int i = 0; i < keys_.size(); ++i)
        p.drawText(keyRect(i), Qt::AlignCenter, keys_[i].text);
    // The input-panel button: inert on a desktop, drawn for its place.
    if (!inputPanelShown_)
        return;
    int s = uiScale();
    QRect panel(width() / 2 - 9 * s, height() / 2 - 6 * s, 18 * s, 12 * s);
    p.setPen(QPen(QColor(0xB8, 0xC4, 0xD4), s));
    p.drawRect(panel);
    for (int k = 1; k < 4; ++k)
        p.drawLine(panel.left() + 2 * s, panel.top() + 3 * k * s, panel.right() - 2 * s, panel.top() + 3 * k * s);
}

void SoftKeyBar::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < keys_.size(); ++i) {
        if (keyRect(i).contains(event->position().toPoint())) {
            pressedByKey_ = false;
            emit command(keys_[i].id);
            return;
        }
    }
}

void setDialogAreaProvider(std::function<QRect()> provider)
{
    areaProvider() = std::move(provider);
}

QRect dialogArea()
{
    // At scale 1 without a provider: 240 by 294 pixels, starting 26 below the primary screen's
    // available top-left.
    if (areaProvider())
        return areaProvider()();
    const int s = uiScale();
    QPoint origin = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().topLeft()
                                                     : QPoint();
    return QRect(origin + QPoint(0, kBarHeight * s), QSize(240 * s, 320 * s - kBarHeight * s));
}

SoftKeyBar* initShellDialog(QDialog* dialog, int menuId, int)
{
    // Must come first: placeDevicePage maps the rectangle only once the dialog is a sub-window.
    makeDevicePage(dialog);
    placeDevicePage(dialog, dialogArea());
    dialog->setAutoFillBackground(true);
    QPalette white = dialog->palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(white);
    auto* bar = new SoftKeyBar(softKeysOfMenu(menuId), dialog);
    bar->setObjectName(QStringLiteral("softKeyBar"));
    // Across the bottom of the page, so it is placed after the dialog's size is set.
    bar->setGeometry(0, dialog->height() - bar->height(), dialog->width(), bar->height());
    QObject::connect(bar, &SoftKeyBar::command, dialog, [dialog](int id) {
        if (id == kCommandOk)
            dialog->accept();
        else if (id == kCommandCancel)
            dialog->reject();
    });
    return bar;
}

QRect shellDialogClientRect(const QDialog* dialog)
{
    // Found by the object name initShellDialog gives it. Without a bar the whole dialog rect is
    // returned.
    const auto* bar = dialog->findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
    QRect area = dialog->rect();
    if (bar)
        area.setBottom(bar->y() - 1);
    return area;
}
