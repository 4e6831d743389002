// orbpack's reminder commands: the watcher that delivers the alarms of
// calendar.ics while teleorb is closed, and the list of what is set.
#pragma once

#include <QStringList>

// remind [--watch]
int remindCommand(const QStringList& args);
// reminders [--remove N]
int remindersCommand(const QStringList& args);
