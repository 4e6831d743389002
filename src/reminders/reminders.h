// Reminders: appointments of category "ORB" in the calendar, made for TV
// programmes that have not started yet and found again after every load.
#pragma once

#include "settings/string.h"

class TvData;
struct Programme;

inline constexpr char16_t kReminderCategory[] = u"ORB";

// Opens calendar.ics of the program's folder and lets the TV loader and the
// programme list reach the reminders. True when the calendar can be used; a
// damaged file is reported once and never written.
bool openCalendar();
void closeCalendar();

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
