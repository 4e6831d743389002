// The program's message boxes and questions: the device's face and look, as
// wide as the device screen allows, the text wrapped to fit, placed over the
// device window and never outside it.
#pragma once

#include "platform/messages.h"

#include <QDialog>
#include <QList>

#include <memory>

class QPushButton;
class TextWrapper;

class DeviceMessageBox : public QDialog {
    Q_OBJECT
public:
    DeviceMessageBox(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons,
                     QWidget* parent = nullptr);
    ~DeviceMessageBox() override;

    // The button pressed; Esc answers "Отмена" or "Нет" (OK for a lone OK).
    MessageAnswer answer() const { return answer_; }
    const QList<QPushButton*>& buttons() const { return buttons_; }
    // Where the text is drawn, wrapped to its width.
    QRect textRect() const { return textRect_; }
    const TextWrapper& wrapper() const { return *wrapper_; }
    const QString& text() const { return text_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    MessageIcon icon_;
    QList<QPushButton*> buttons_;
    std::unique_ptr<TextWrapper> wrapper_;
    QRect captionRect_;
    QRect iconRect_;
    QRect textRect_;
    MessageAnswer answer_ = MessageAnswer::Cancel;
    MessageAnswer escapeAnswer_ = MessageAnswer::Cancel;
};

// Shows the box modally over the device window and returns the answer. From
// a worker thread the box opens on the user-interface thread while the
// worker waits for the answer.
MessageAnswer runMessageBox(const QString& text, const QString& caption, MessageIcon icon,
                            MessageButtons buttons = MessageButtons::Ok);

// The program's sinks for showMessage and askQuestion: device message
// boxes. A message given while the device window is not shown yet (the
// start-up ones) waits until it is, and then opens over it.
void installDeviceMessageSinks();
