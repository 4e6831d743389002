// Where the TV loader asks the reminders for the programmes to mark. Nothing
// is registered until a calendar is open; the scan then does nothing.
#pragma once

class TvData;

class ReminderSource {
public:
    virtual ~ReminderSource() = default;
    // Marks the programmes of tv whose reminder appointment exists.
    virtual void scanReminders(TvData& tv) = 0;
};

// Registers the source the loader uses (none to unregister).
void setReminderSource(ReminderSource* source);
ReminderSource* reminderSource();
