/*
 * Shows the program's messages and questions as modal boxes over the device window. The
 * DeviceMessageBox constructor lays out every rectangle once: caption bar, optional icon, wrapped
 * text and a centred row of buttons. paintEvent then only draws into those rectangles.
 * runMessageBox opens a box and returns the pressed button, moving the call to the user-interface
 * thread when it comes from a worker. deviceMessage queues plain messages in pending() while the
 * device window is still hidden, and a ShowWatcher filter opens them one by one once it is shown.
 */
#include "controls/messagebox.h"

#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "controls/textwrap.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// One button of a box: its caption and the answer a click on it records.
struct ButtonSpec {
    QString text;
    MessageAnswer answer;
};

// Listed left to right; the last entry is the one Esc answers. Ok and any value not named here
// give a lone OK button, so the list is never empty.
QList<ButtonSpec> buttonsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkCancel:
        return {{QStringLiteral("OK"), MessageAnswer::Ok}, {QStringLiteral("Отмена"), MessageAnswer::Cancel}};
    case MessageButtons::YesNo:
        return {{QStringLiteral("Да"), MessageAnswer::Yes}, {QStringLiteral("Нет"), MessageAnswer::No}};
    case MessageButtons::Ok:
        break;
    }
    return {{QStringLiteral("OK"), MessageAnswer::Ok}};
}

// The box's icon, drawn here so that it looks the same on every desktop.
void drawIcon(QPainter& p, const QRect& r, MessageIcon icon)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shrunk by half a pixel so the one-pixel outline falls on pixel centres and stays sharp with
    // antialiasing on.
    const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QFont mark = p.font();
    mark.setBold(true);
    // The mark fills three quarters of the icon's height, at least one pixel.
    mark.setPixelSize(std::max(1, r.height() * 3 / 4));
    p.setFont(mark);
    if (icon == MessageIcon::Warning) {
        const QPointF triangle[3] = {{box.center().x(), box.top()}, box.bottomRight(), box.bottomLeft()};
        p.setPen(QPen(QColor(0x8A, 0x6D, 0x00), 1));
        p.setBrush(QColor(0xFF, 0xCC, 0x00));
        p.drawPolygon(triangle, 3);
        p.setPen(Qt::black);
        // Pushed down by a sixth of the height because a triangle's wide part sits low.
        p.drawText(r.adjusted(0, r.height() / 6, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
    } else {
        const bool error = icon == MessageIcon::Error;
        p.setPen(Qt::NoPen);
        p.setBrush(error ? QColor(0xD9, 0x30, 0x25) : QColor(0x2F, 0x6F, 0xC8));
        p.drawEllipse(box);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, error ? QStringLiteral("×") : QStringLiteral("i"));
    }
    p.restore();
}

// Messages that wait for the device window to be shown.
struct Pending {
    QString text;
    QString caption;
    MessageIcon icon;
};

// Static so messages queued before the window appears survive until showPending runs.
QList<Pending>& pending()
{
    static QList<Pending> list;
    return list;
}

void showPending()
{
    // Takes one message at a time and rereads the list, so a message queued while an earlier box
    // is open is shown too.
    while (!pending().isEmpty()) {
        Pending next = pending().takeFirst();
        runMessageBox(next.text, next.caption, next.icon);
    }
}

// Opens the waiting messages once the device window is up and drawn.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == deviceWindow())
            QTimer::singleShot(0, qApp, showPending);
        return false;
    }
};

// Boxes open on the user-interface thread; a worker waits there for the answer.
bool onWorkerThread()
{
    return QThread::currentThread() != qApp->thread();
}

void deviceMessage(const QString& text, const QString& caption, MessageIcon icon)
{
    if (onWorkerThread()) {
        // Blocks the worker until the call returns, so capturing text, caption and icon by
        // reference stays valid.
        QMetaObject::invokeMethod(
            qApp, [&] { deviceMessage(text, caption, icon); }, Qt::BlockingQueuedConnection);
        return;
    }
    QWidget* window = deviceWindow();
    if (window && !window->isVisible()) {
        static QPointer<ShowWatcher> watcher;
        if (!watcher)
            watcher = new ShowWatcher(qApp);
        // Removed before installing so the window carries the watcher once, however many messages
        // wait.
        window->removeEventFilter(watcher);
        window->installEventFilter(watcher);
        pending().append({text, caption, icon});
        return;
    }
    runMessageBox(text, caption, icon);
}

}  // namespace

DeviceMessageBox::DeviceMessageBox(const QString& text, const QString& caption, MessageIcon icon,
                                   MessageButtons buttons, QWidget* parent)
    : QDialog(parent), text_(text), icon_(icon)
{
    // Called before the layout so the box is already a page of the device window when
    // placeDevicePage places it.
    makeDevicePage(this);
    setWindowTitle(caption);
    setModal(true);
    setObjectName(QStringLiteral("messageBox"));
    const int s = uiScale();
    const QFont font = deviceFont(9);
    setFont(font);
    wrapper_ = std::make_unique<TextWrapper>(font);

    // As wide as the device screen allows; as high as the wrapped text.
    const QRect area = deviceScreenRect();
    const int margin = 6 * s;
    // The box is 16 scaled pixels narrower than the device screen. On a 240-pixel screen at scale
    // 1 it is 224 wide.
    const int width = area.width() - 16 * s;
    QFontMetrics metrics(font);
    // Starts at (1,1) so the one-pixel border drawn in paintEvent stays visible around it.
    captionRect_ = QRect(1, 1, width - 2, metrics.height() + 6 * s);
    const int iconSize = icon == MessageIcon::None ? 0 : 24 * s;
    const int top = captionRect_.bottom() + 1 + margin;
    iconRect_ = QRect(margin, top, iconSize, iconSize);
    const int textLeft = margin + (iconSize ? iconSize + margin : 0);
    const int textWidth = width - textLeft - margin;
    const auto* units = reinterpret_cast<const char16_t*>(text_.utf16());
    const int buttonHeight = metrics.height() + 8 * s;
    const int chrome = top + margin + buttonHeight + margin;
    // Capped so the whole box fits in the screen height less 8 scaled pixels. With a 13-pixel font
    // at scale 1: caption 19 high, top 26, buttons 21 high, chrome 59.
    const int textHeight =
        std::min(wrapper_->height(units, static_cast<int>(text_.size()), textWidth), area.height() - 8 * s - chrome);
    textRect_ = QRect(textLeft, top, textWidth, textHeight);
    const int height = top + std::max(iconSize, textHeight) + margin + buttonHeight + margin;

    const QList<ButtonSpec> specs = buttonsOf(buttons);
    // A lone button answers Ok. Otherwise Esc gives the last button's answer (Cancel or No).
    escapeAnswer_ = specs.size() == 1 ? MessageAnswer::Ok : specs.last().answer;
    int buttonWidth = 60 * s;
    for (const ButtonSpec& spec : specs)
        buttonWidth = std::max(buttonWidth, metrics.horizontalAdvance(spec.text) + 16 * s);
    const int gap = 8 * s;
    const int row = static_cast<int>(specs.size()) * buttonWidth + (static_cast<int>(specs.size()) - 1) * gap;
    // Centres the row. Two 60-pixel buttons with an 8-pixel gap make a 128-pixel row, which starts
    // at 48 in a 224-wide box.
    int x = (width - row) / 2;
    for (const ButtonSpec& spec : specs) {
        auto* button = new QPushButton(spec.text, this);
        button->setFont(font);
        button->setGeometry(x, height - margin - buttonHeight, buttonWidth, buttonHeight);
        const MessageAnswer answer = spec.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            QDialog::accept();
        });
        buttons_.append(button);
        x += buttonWidth + gap;
    }
    // Safe because buttonsOf always yields at least one button.
    buttons_.first()->setDefault(true);
    buttons_.first()->setFocus();

    // The painted caption and text for a screen reader, which reads an
    // alert's description as it opens.
    setPaintedText(this, kHeadingKey, caption, captionRect_, QAccessible::Heading);
    setPaintedText(this, QStringLiteral("text"), text_, textRect_);
    setAccessibleDescription(text_);

    setFixedSize(width, height);
    // Over the middle of the device screen, and inside it.
    QRect placed(QPoint(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2),
                 QSize(width, height));
    placeDevicePage(this, keepInside(placed, area));
}

DeviceMessageBox::~DeviceMessageBox() = default;

void DeviceMessageBox::reject()
{
    // Esc and window close both end here, so each answers the escape button's value.
    answer_ = escapeAnswer_;
    QDialog::reject();
}

void DeviceMessageBox::paintEvent(QPaintEvent*)
{
    const int s = uiScale();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QLinearGradient shade(0, captionRect_.top(), 0, captionRect_.bottom());
    shade.setColorAt(0, QColor(0x22, 0x3A, 0x5E));
    shade.setColorAt(1, QColor(0x14, 0x24, 0x3D));
    p.fillRect(captionRect_, shade);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::white);
    const QRect captionText = captionRect_.adjusted(6 * s, 0, -6 * s, 0);
    p.drawText(captionText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               elideWithDots(windowTitle(), bold, captionText.width()));
    p.setPen(QColor(0x14, 0x24, 0x3D));
    // Shrunk by one so the outline's right and bottom edges land inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!iconRect_.isEmpty())
        drawIcon(p, iconRect_, icon_);
    p.setPen(Qt::black);
    wrapper_->draw(p, textRect_, reinterpret_cast<const char16_t*>(text_.utf16()), static_cast<int>(text_.size()));
}

MessageAnswer runMessageBox(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons)
{
    if (onWorkerThread()) {
        // Returned unchanged if the queued call does not run.
        MessageAnswer answer = MessageAnswer::Cancel;
        QMetaObject::invokeMethod(
            qApp, [&] { answer = runMessageBox(text, caption, icon, buttons); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    // An open shell page comes first, so the box sits above the dialog the user is in rather than
    // under it.
    QWidget* owner = activeShellDialog();
    if (!owner)
        owner = deviceWindow();
    // Owned on the stack. exec runs a nested event loop until a button or Esc closes the box.
    DeviceMessageBox box(text, caption, icon, buttons, owner);
    box.exec();
    return box.answer();
}

void installDeviceMessageSinks()
{
    // Messages may wait for the device window. Questions need their answer at once, so they open
    // the box directly.
    setMessageSink(deviceMessage);
    setQuestionSink(runMessageBox);
}
