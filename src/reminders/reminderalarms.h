// The alarms while teleorb runs: checked on every tick of its clock, shown
// as desktop notifications, or as the program's own message when no
// notification service is on the session bus. teleorb also answers
// "Открыть" of a notification that the watcher showed, and starts the
// watcher when it is installed and not running.
#pragma once

#include "reminders/watcherentry.h"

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

// Starts `orbpack remind --watch` for the program folder (detached, with the
// system's clock) when its autostart entry is installed and not switched off,
// none runs for the folder yet and the calendar holds a reminder still to
// deliver. Called when a reminder was set.
void startReminderWatcher();
// At start-up: the same, once the program's first paint is done (never in
// a timing run with ORBISCOPE_EXIT_AFTER_PAINT=1).
void startReminderWatcherAfterFirstPaint();
