// The alarms while teleorb runs: checked on every tick of its clock, shown
// as desktop notifications, or as the program's own message when no
// notification service is on the session bus. teleorb also answers
// "Открыть" of a notification that the watcher showed, and starts the
// watcher when it is installed and not running.
#pragma once

#include <QString>

#include <functional>

// open shows the programme of the reminder with the given UID.
void startReminderAlarms(std::function<void(const QString& uid)> open);
void stopReminderAlarms();
// Delivers the alarms due now; a stat of the calendar when none is.
void raiseDueReminders();

// The start and subject of the reminder with this UID; false when the
// calendar has none.
bool findReminder(const QString& uid, double& start, QString& subject);

// The autostart entry of the watcher, when it is installed for this user
// and not switched off (Hidden=true); empty otherwise.
QString installedWatcherEntry();
