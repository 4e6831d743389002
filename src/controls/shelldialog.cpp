#include "controls/shelldialog.h"

#include "controls/accessibility.h"
#include "controls/drawing.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

std::function<QRect()>& areaProvider()
{
    static std::function<QRect()> provider;
    return provider;
}

constexpr int kBarHeight = 26;

}  // namespace

QList<SoftKey> softKeysOfMenu(int menuId)
{
    if (menuId == kMenuOk)
        return {{QStringLiteral("OK"), kCommandOk}};
    return {{QStringLiteral("OK"), kCommandOk}, {QStringLiteral("Отмена"), kCommandCancel}};
}

SoftKeyBar::SoftKeyBar(const QList<SoftKey>& keys, QWidget* parent) : QWidget(parent), keys_(keys)
{
    setFixedHeight(kBarHeight * uiScale());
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
        parent->window()->installEventFilter(this);
    qApp->installEventFilter(this);
}

int SoftKeyBar::commandOfKey(int key) const
{
    if (keys_.isEmpty())
        return 0;
    auto idOf = [this](int id) {
        for (const SoftKey& k : keys_)
            if (k.id == id)
                return id;
        return 0;
    };
    const bool lone = keys_.size() == 1;
    switch (key) {
    case Qt::Key_F1:
    case Qt::Key_F10:
    case Qt::Key_Alt:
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
    if (!target || target->window() != window() || !isEnabled())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt) {
        if (key->isAutoRepeat())
            return false;
        if (type == QEvent::KeyPress) {
            altAlone_ = true;
            return false;
        }
        if (!altAlone_)
            return false;
        altAlone_ = false;
        press(commandOfKey(Qt::Key_Alt));
        return true;
    }
    if (type == QEvent::KeyPress)
        altAlone_ = false;
    if (watched != window() || type != QEvent::KeyPress)
        return false;
    // Modified keys stay the controls' (Shift+F10 opens a context menu).
    if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (const int id = commandOfKey(key->key())) {
        key->accept();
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
    if (keys_.size() == 1 || position == 0)
        return QRect(0, 0, half - panel / 2, height());
    return QRect(half + panel / 2, 0, width() - half - panel / 2, height());
}

void SoftKeyBar::press(int id)
{
    emit command(id);
}

void SoftKeyBar::setInputPanelShown(bool shown)
{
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
    if (areaProvider())
        return areaProvider()();
    const int s = uiScale();
    QPoint origin = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().topLeft()
                                                     : QPoint();
    return QRect(origin + QPoint(0, kBarHeight * s), QSize(240 * s, 320 * s - kBarHeight * s));
}

SoftKeyBar* initShellDialog(QDialog* dialog, int menuId, int)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setGeometry(dialogArea());
    dialog->setAutoFillBackground(true);
    QPalette white = dialog->palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(white);
    auto* bar = new SoftKeyBar(softKeysOfMenu(menuId), dialog);
    bar->setObjectName(QStringLiteral("softKeyBar"));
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
    const auto* bar = dialog->findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
    QRect area = dialog->rect();
    if (bar)
        area.setBottom(bar->y() - 1);
    return area;
}
