// Reminders: appointments of category "ORB" in the calendar, made for TV
// programmes that have not started yet and found again after every load.
#pragma once

#include "settings/string.h"

class TvData;
struct Programme;

inline constexpr char16_t kReminderCategory[] = u"ORB";

// Lets the TV loader and the programme list reach the reminders of
// calendar.ics in the program's folder. The file is read by each operation;
// a damaged one is reported once and never written.
bool openCalendar();
void closeCalendar();
// Tells the user once per run that calendar.ics is damaged.
void reportCalendarDamage();

// Adds the programme's appointment and saves the calendar; false when the
// calendar can't be used or written.
bool createReminder(TvData& tv, const Programme& programme);
// Deletes the first appointment with the programme's subject and category
// "ORB"; 1 when one was deleted, else 0.
int removeReminder(TvData& tv, const Programme& programme);
// Marks the loaded programmes whose appointment exists; deletes "ORB"
// appointments of the past and of programmes no longer in the data.
void scanReminders(TvData& tv);

// The lead time of DelayPOOM: its decimal number, 0 when it has none.
int reminderLeadMinutes();
