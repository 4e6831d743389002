// The start-time dialog "Установка времени": the time of day from which a
// chosen day's list begins, picked as hours and minutes.
#pragma once

#include <QDialog>
#include <QTime>

#include <optional>

class QTimeEdit;

class StartTimeDialog : public QDialog {
    Q_OBJECT
public:
    // The picker starts at the current hour with 00 minutes.
    explicit StartTimeDialog(QWidget* parent = nullptr);
    QTimeEdit* picker() const { return picker_; }
    QTime time() const;
    // Where the prompt was last drawn, for checking the layout.
    QRect promptRect() const { return promptRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTimeEdit* picker_ = nullptr;
    QRect promptRect_;
};

// Shows the dialog; the picked time on "OK", nothing on "Отмена". The caller
// makes it the list's start time.
std::optional<QTime> askStartTime();
