// The alarms of the reminders in calendar.ics: which is due, which comes
// next, and claiming one for delivery so that it is delivered once, whatever
// process (teleorb, a watcher, a restart) sees it first.
#pragma once

#include <QString>

#include <functional>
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

// Whether any alarm is still to come or to be delivered at now.
bool anyAlarmPending(const std::vector<ReminderAlarm>& alarms, double now);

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

// Under the calendar's lock: reads the calendar afresh and offers every due
// alarm to show, which answers whether the user saw it (a notification
// server gave it an id, or the program's own message appeared). Only those
// get ACKNOWLEDGED, written back before the lock is let go, so an alarm is
// shown by one process and one not shown stays pending.
struct DeliveryResult {
    ClaimResult status = ClaimResult::Nothing;  // Claimed: the marks were written
    std::vector<ReminderAlarm> shown;           // shown (and marked when Claimed)
    int pending = 0;                            // due but not shown
    double next = 0;                            // the next alarm time after now
    QString error;                              // why the marks were not written
    // The file as written (when Claimed), taken under the lock: a reader
    // that knows it need not read its own write again.
    struct Stamp {
        long long inode = 0, size = 0, mtimeNs = 0;
    } written;
};
DeliveryResult deliverDueAlarms(const QString& calendarPath, double now,
                                const std::function<bool(const ReminderAlarm&)>& show);

// A text for display: tabs and line ends become spaces; control characters
// and the marks that reorder text (U+202E and its kind) are dropped.
QString shownText(const QString& text);

// The notification's texts for an alarm delivered at now.
struct AlarmTexts {
    QString summary;  // the programme's text
    QString body;     // channel, time range, minutes to the start or that it has begun
};
AlarmTexts alarmTexts(const ReminderAlarm& alarm, double now);

// "%02d:%02d - %02d:%02d" of the programme's start and end.
QString alarmTimeRange(const ReminderAlarm& alarm);
