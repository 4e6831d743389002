#include "reminders/reminders.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "reminders/calendarstore.h"
#include "reminders/reminderdialog.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tvdata/dates.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"

#include <QString>

#include <memory>

namespace {

bool connected = false;
bool damageReported = false;

QString calendarPath()
{
    return programFolder() + QStringLiteral("calendar.ics");
}

void reportDamage()
{
    if (damageReported)
        return;
    damageReported = true;
    showMessage(QStringLiteral("Файл календаря calendar.ics поврежден. Напоминания недоступны, файл не изменен."),
                QStringLiteral("Ошибка"), MessageIcon::Error);
}

// Writes the store; when it can't, the user hears why and that the file
// was left as it was.
bool saveStore(CalendarStore& store)
{
    if (store.save())
        return true;
    showMessage(QStringLiteral("Не удалось записать файл календаря calendar.ics: %1. Файл не изменен.").arg(store.error()),
                QStringLiteral("Ошибка"), MessageIcon::Error);
    return false;
}

// The calendar as it is on disk now: every operation reads it afresh, so
// changes made by another program since are kept.
std::unique_ptr<CalendarStore> openStore()
{
    if (!connected)
        return nullptr;
    auto store = std::make_unique<CalendarStore>(calendarPath());
    if (store->logOn() != CalendarStore::Status::Open) {
        reportDamage();
        return nullptr;
    }
    return store;
}

class Reminders : public ReminderSource, public ReminderTaps {
public:
    void scanReminders(TvData& tv) override { ::scanReminders(tv); }

    bool setReminder(TvData& tv, Programme& programme) override
    {
        if (compareTimes(programme.start, localNow()) < 0) {
            showMessage(QStringLiteral("Напоминание можно установить на передачу, время которой еще не наступило."),
                        QStringLiteral("Сообщение"), MessageIcon::Warning);
            return false;
        }
        if (appSettings().ShowPOOM && !reminderDialog(tv, programme))
            return false;
        return createReminder(tv, programme);
    }

    bool removeReminder(TvData& tv, Programme& programme) override { return ::removeReminder(tv, programme) == 1; }
};

Reminders reminders;

}  // namespace

bool openCalendar()
{
    connected = true;
    setReminderSource(&reminders);
    setReminderTaps(&reminders);
    CalendarStore store(calendarPath());
    if (store.logOn() != CalendarStore::Status::Open) {
        reportDamage();
        return false;
    }
    return true;
}

void closeCalendar()
{
    connected = false;
    setReminderSource(nullptr);
    setReminderTaps(nullptr);
}

int reminderLeadMinutes()
{
    return numberOf(appSettings().DelayPOOM.text());
}

bool createReminder(TvData& tv, const Programme& programme)
{
    auto store = openStore();
    if (!store)
        return false;
    const Programme* next = tv.nextProgramme(programme);
    AppointmentFields fields;
    fields.subject = tv.reminderSubject(programme).toQString();
    fields.categories = QString::fromUtf16(kReminderCategory);
    fields.start = programme.start;
    fields.end = next ? next->start : programme.start;
    fields.leadMinutes = reminderLeadMinutes();
    return store->create(fields) && saveStore(*store);
}

int removeReminder(TvData& tv, const Programme& programme)
{
    auto store = openStore();
    if (!store)
        return 0;
    const QString subject = tv.reminderSubject(programme).toQString();
    for (int i = 1; i <= store->count(); ++i) {
        AppointmentFields fields;
        if (!store->read(i, fields))
            break;
        if (fields.subject == subject && fields.categories == QStringView(kReminderCategory)) {
            store->remove(i);
            return saveStore(*store) ? 1 : 0;
        }
    }
    return 0;
}

void scanReminders(TvData& tv)
{
    auto store = openStore();
    if (!store)
        return;
    const double now = localNow();
    bool changed = false;
    int i = 1, n = store->count();
    while (i <= n) {
        AppointmentFields fields;
        if (!store->read(i, fields))
            break;
        if (fields.categories != QStringView(kReminderCategory)) {
            ++i;
            continue;
        }
        String subject = String::fromQString(fields.subject);
        if (compareTimes(fields.start, now) >= 0 && tv.markReminder(subject.text(), fields.start)) {
            ++i;
            continue;
        }
        store->remove(i);
        changed = true;
        --n;
    }
    if (changed)
        saveStore(*store);
}
