#include "reminders/reminders.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "reminders/alarms.h"
#include "reminders/calendarstore.h"
#include "reminders/reminderalarms.h"
#include "reminders/reminderdialog.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tvdata/dates.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"
#include "tvviews/viewhost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <memory>

namespace {

bool connected = false;
bool damageReported = false;
// Why the last save of the calendar failed, as the store said it.
QString lastSaveError;

bool saveStore(CalendarStore& store)
{
    const bool saved = store.save();
    lastSaveError = saved ? QString() : store.error();
    return saved;
}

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

bool calendarDamaged()
{
    CalendarStore store(calendarPath());
    return store.logOn() == CalendarStore::Status::Damaged;
}

// The answer to a tap while the calendar is damaged.
void refuseDamaged()
{
    damageReported = true;
    showMessage(QStringLiteral("Файл календаря calendar.ics поврежден. Напоминания отключены, пока файл не будет "
                               "исправлен."),
                QStringLiteral("Сообщение"), MessageIcon::Warning);
}

// Why the calendar could not be written.
QString writeFailure()
{
    const QFileInfo folder(programFolder());
    const QFileInfo file(calendarPath());
    if (file.exists() && !file.isWritable())
        return QStringLiteral("файл календаря calendar.ics защищен от записи.");
    if (!folder.isWritable())
        return QStringLiteral("нет права записи в папку программы, где хранится файл календаря calendar.ics.");
    if (!lastSaveError.isEmpty())
        return QStringLiteral("не удалось записать файл календаря calendar.ics: %1. Файл не изменен.").arg(lastSaveError);
    return QStringLiteral("не удалось записать файл календаря calendar.ics.");
}

// After a failed change: the reason, unless the damage just found has been
// reported already.
void reportNotWritten(const QString& what)
{
    if (calendarDamaged())
        return refuseDamaged();
    showMessage(what + writeFailure(), QStringLiteral("Ошибка"), MessageIcon::Error);
}

enum class Removal { Removed, NotFound, Failed };

Removal removeAppointment(TvData& tv, const Programme& programme);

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

// A calendar larger than this is scanned once the programme list has been
// painted, so that a large one never holds up the first paint.
constexpr qint64 kScanAtOnceBytes = 256 * 1024;
// Counts the loads: a scan waiting for the paint of an older one is dropped.
int scanGeneration = 0;

void scanWhenStillShown(TvData& tv, int generation)
{
    if (generation != scanGeneration || viewHost().shownTvData() != &tv)
        return;
    scanReminders(tv);
    if (TvListView* view = tvListViewOf(tv); view && view->listWindow)
        view->listWindow->viewport()->update();
}

// Runs the scan after the next paint of the list it watches; it goes with
// the list.
class ScanAfterPaint : public QObject {
public:
    ScanAfterPaint(TvData& tv, int generation, QWidget* viewport)
        : QObject(viewport), tv_(tv), generation_(generation)
    {
        viewport->installEventFilter(this);
        viewport->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                scanWhenStillShown(tv_, generation_);
                deleteLater();
            });
        }
        return false;
    }

private:
    TvData& tv_;
    int generation_;
};

void scanAfterLoad(TvData& tv)
{
    const int generation = ++scanGeneration;
    if (QFileInfo(calendarPath()).size() <= kScanAtOnceBytes) {
        scanReminders(tv);
        return;
    }
    // The list is made after the load: wait for it, then for its paint.
    QTimer::singleShot(0, qApp, [&tv, generation] {
        if (generation != scanGeneration || viewHost().shownTvData() != &tv)
            return;
        TvListView* view = tvListViewOf(tv);
        if (view && view->listWindow)
            new ScanAfterPaint(tv, generation, view->listWindow->viewport());
        else
            scanWhenStillShown(tv, generation);
    });
}

class Reminders : public ReminderSource, public ReminderTaps {
public:
    void scanReminders(TvData& tv) override { scanAfterLoad(tv); }

    bool setReminder(TvData& tv, Programme& programme) override
    {
        if (compareTimes(programme.start, localNow()) < 0) {
            showMessage(QStringLiteral("Напоминание можно установить на передачу, время которой еще не наступило."),
                        QStringLiteral("Сообщение"), MessageIcon::Warning);
            return false;
        }
        // Neither the dialog nor a tap that can't be kept.
        if (calendarDamaged()) {
            refuseDamaged();
            return false;
        }
        if (appSettings().ShowPOOM && !reminderDialog(tv, programme))
            return false;
        if (createReminder(tv, programme)) {
            startReminderWatcher();
            return true;
        }
        reportNotWritten(QStringLiteral("Напоминание не сохранено: "));
        return false;
    }

    bool removeReminder(TvData& tv, Programme& programme) override
    {
        if (calendarDamaged()) {
            refuseDamaged();
            return false;
        }
        switch (removeAppointment(tv, programme)) {
        case Removal::Removed:
            return true;
        case Removal::Failed:
            reportNotWritten(QStringLiteral("Напоминание не удалено: "));
            return false;
        case Removal::NotFound:
            break;
        }
        return false;
    }
};

Reminders reminders;

}  // namespace

bool openCalendar()
{
    connected = true;
    setReminderSource(&reminders);
    setReminderTaps(&reminders);
    // Not read here: start-up does not wait for a large calendar. The
    // scan after the TV load, a tap or the first alarm check finds damage.
    return QFileInfo(calendarPath()).size() <= kMaxCalendarBytes;
}

void reportCalendarDamage()
{
    reportDamage();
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

namespace {

Removal removeAppointment(TvData& tv, const Programme& programme)
{
    auto store = openStore();
    if (!store)
        return Removal::Failed;
    const QString subject = tv.reminderSubject(programme).toQString();
    for (int i = 1; i <= store->count(); ++i) {
        AppointmentFields fields;
        if (!store->read(i, fields))
            break;
        if (fields.subject == subject && fields.categories == QStringView(kReminderCategory)) {
            store->remove(i);
            return saveStore(*store) ? Removal::Removed : Removal::Failed;
        }
    }
    return Removal::NotFound;
}

}  // namespace

int removeReminder(TvData& tv, const Programme& programme)
{
    return removeAppointment(tv, programme) == Removal::Removed ? 1 : 0;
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
        // Missed while nothing ran, its programme still on: the alarm
        // comes first, and the scan after it removes the reminder.
        if (compareTimes(fields.start, now) < 0 && awaitsDelivery(fields, now)) {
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
