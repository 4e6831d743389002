/*
 * Keeps the single registered reminder source; a new call replaces it, and null unregisters it.
 */
#include "tvdata/reminderscan.h"

namespace {

ReminderSource* registered = nullptr;

}  // namespace

void setReminderSource(ReminderSource* source)
{
    registered = source;
}

ReminderSource* reminderSource()
{
    return registered;
}
