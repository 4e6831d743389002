// The reminder dialog "Установка напоминания": the programme's date, channel,
// time range and text, and the minutes before it that the reminder fires.
#pragma once

#include <QDialog>

class QLineEdit;
class TvData;
struct Programme;

class ReminderDialog : public QDialog {
    Q_OBJECT
public:
    ReminderDialog(TvData& tv, const Programme& programme, QWidget* parent = nullptr);
    QLineEdit* minutesField() const { return minutes_; }
    // "HH:MM - HH:MM": the start and the next programme's start, or one
    // hour after the start when there is none.
    QString timeRange() const;

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeField();

    TvData& tv_;
    const Programme& programme_;
    QLineEdit* minutes_ = nullptr;
    int editTop_ = 0;
    int fieldLeft_ = 0;
};

// Shows the dialog for the programme; true when confirmed with "OK" (the
// minutes have then been stored in DelayPOOM).
bool reminderDialog(TvData& tv, const Programme& programme);
