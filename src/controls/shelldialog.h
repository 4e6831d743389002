// Full-screen dialogs: sized to the device screen below the task bar, with a
// soft-key bar ("OK" / "Отмена", or "OK" alone) at the bottom.
#pragma once

#include <QDialog>
#include <QList>
#include <QWidget>

#include <functional>

inline constexpr int kMenuOkCancel = 139;
inline constexpr int kMenuOk = 168;
inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 32779;

struct SoftKey {
    QString text;
    int id = 0;
};

// The soft keys of menu 139 or 168.
QList<SoftKey> softKeysOfMenu(int menuId);

// The bar of soft keys at the bottom of the device screen and its dialogs.
// The keyboard presses its keys too, anywhere in its window: F1, F10 and a
// lone Alt the left key, F2 the right one; in a dialog Enter is "OK" and
// Escape "Отмена" (or the lone "OK", as Backspace is).
class SoftKeyBar : public QWidget {
    Q_OBJECT
public:
    SoftKeyBar(const QList<SoftKey>& keys, QWidget* parent);
    const QList<SoftKey>& keys() const { return keys_; }
    // Presses the key of the command, as a tap would.
    void press(int id);
    // Whether the last press came from the keyboard rather than a tap.
    bool pressedByKey() const { return pressedByKey_; }
    // The input-panel button between the keys; full screen hides it.
    void setInputPanelShown(bool shown);
    bool inputPanelShown() const { return inputPanelShown_; }
    // The command a key press stands for in this bar's window, 0 for none.
    int commandOfKey(int key) const;

signals:
    void command(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect keyRect(int position) const;
    QList<SoftKey> keys_;
    bool inputPanelShown_ = true;
    bool altAlone_ = false;
    bool pressedByKey_ = false;
};

// Dialogs are pages of the device window: child widgets over it rather than
// windows of their own, so that no window system places them. While a page
// is open, input to the rest of its window goes nowhere and Tab stays in the
// page; exec() runs as it does for a window, and focus returns where it was
// when the page closes. Without a shown device window (a dialog on its own)
// the dialog stays a window.
void makeDevicePage(QDialog* dialog);
// Places the page (or the window) at the rectangle given in global
// coordinates.
void placeDevicePage(QWidget* page, const QRect& global);
// The widget's rectangle in global coordinates, page or window.
QRect globalGeometry(const QWidget* widget);
// The page open on top of the device window, else the active modal window.
QWidget* activeShellDialog();
// The open page or the window the widget belongs to.
QWidget* pageOf(const QWidget* widget);
// True while a page above the widget's own holds its window.
bool blockedByPage(const QWidget* widget);

// Where full-screen dialogs go, in global coordinates: the shell tells it.
void setDialogAreaProvider(std::function<QRect()> provider);
QRect dialogArea();

// Sizes the dialog to the dialog area and gives it the soft-key bar of the
// menu; "OK" accepts, "Отмена" rejects. The flags are kept for callers that
// pass the shell's; they change nothing here.
SoftKeyBar* initShellDialog(QDialog* dialog, int menuId, int flags = 0x65);

// The dialog's area above its soft-key bar.
QRect shellDialogClientRect(const QDialog* dialog);
