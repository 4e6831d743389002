// The alarms of the reminders in calendar.ics: which is due, which comes
// next, and claiming one for delivery so that it is delivered once, whatever
// process (teleorb, a watcher, a restart) sees it first.
#pragma once

#include <QString>

#include <vector>

struct ReminderAlarm {
    int position = 0;  // 1-based among the calendar's appointments
    QString uid;
    QString subject;  // the reminder's subject: text, " #", channel
    double start = 0;
    double end = 0;  // the next programme's start, or an hour after the start when none was known
    int leadMinutes = 0;
    bool acknowledged = false;

    double alarmTime() const { return start - leadMinutes / 1440.0; }
    QString text() const;     // the programme's text
    QString channel() const;  // the channel's name
};

// The reminders of the calendar (category "ORB" with an alarm), in file
// order. False when the calendar is damaged or can't be read.
bool readReminderAlarms(const QString& calendarPath, std::vector<ReminderAlarm>& alarms);

// Whether the alarm is to be delivered at now: set, not yet delivered, its
// time has come and its programme has not ended.
bool alarmDue(const ReminderAlarm& alarm, double now);

// Whether the appointment is a reminder whose alarm is still to be
// delivered at now, its programme having begun but not ended: the scan after
// a load keeps it until the alarm has been shown.
struct AppointmentFields;
bool awaitsDelivery(const AppointmentFields& fields, double now);

// The earliest alarm time after now of the alarms still to be delivered
// (0 when none).
double nextAlarmTime(const std::vector<ReminderAlarm>& alarms, double now);

enum class ClaimResult { Claimed, Nothing, Damaged, NotWritten };

// Under the calendar's lock: reads the calendar afresh, marks every due
// alarm ACKNOWLEDGED and writes the calendar back (read back and checked
// before it replaces the file). claimed then holds the alarms this caller
// must deliver; none when the mark could not be written. error says why.
ClaimResult claimDueAlarms(const QString& calendarPath, double now, std::vector<ReminderAlarm>& claimed,
                           QString* error = nullptr);

// The notification's texts for an alarm delivered at now.
struct AlarmTexts {
    QString summary;  // the programme's text
    QString body;     // channel, time range, minutes to the start or that it has begun
};
AlarmTexts alarmTexts(const ReminderAlarm& alarm, double now);

// "%02d:%02d - %02d:%02d" of the programme's start and end.
QString alarmTimeRange(const ReminderAlarm& alarm);
