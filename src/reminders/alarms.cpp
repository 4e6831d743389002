#include "reminders/alarms.h"

#include "platform/oledate.h"
#include "reminders/calendarstore.h"

#include <cmath>

namespace {

constexpr char16_t kCategory[] = u"ORB";
constexpr double kMinute = 1.0 / 1440;
// Half a second: OLE dates hold the time as a fraction of a day.
constexpr double kSlack = 0.5 / 86400;

bool toAlarm(int position, const AppointmentFields& f, ReminderAlarm& alarm)
{
    if (f.categories != QStringView(kCategory) || !f.hasAlarm)
        return false;
    alarm.position = position;
    alarm.uid = f.uid;
    alarm.subject = f.subject;
    alarm.start = f.start;
    // No next programme was known when it was set: an hour, as the reminder dialog shows it.
    alarm.end = f.end > f.start ? f.end : f.start + 60 * kMinute;
    alarm.leadMinutes = std::max(f.leadMinutes, 0);
    alarm.acknowledged = f.acknowledged;
    return true;
}

void readAll(const CalendarStore& store, std::vector<ReminderAlarm>& alarms)
{
    alarms.clear();
    for (int i = 1; i <= store.count(); ++i) {
        AppointmentFields f;
        ReminderAlarm alarm;
        if (store.read(i, f) && toAlarm(i, f, alarm))
            alarms.push_back(alarm);
    }
}

QString plural(int n, const char* one, const char* few, const char* many)
{
    const int tens = n % 100, units = n % 10;
    const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return QString::fromUtf8(word);
}

}  // namespace

QString ReminderAlarm::text() const
{
    const qsizetype mark = subject.lastIndexOf(QStringLiteral(" #"));
    return mark < 0 ? subject : subject.left(mark);
}

QString ReminderAlarm::channel() const
{
    const qsizetype mark = subject.lastIndexOf(QStringLiteral(" #"));
    return mark < 0 ? QString() : subject.mid(mark + 2);
}

bool readReminderAlarms(const QString& calendarPath, std::vector<ReminderAlarm>& alarms)
{
    alarms.clear();
    CalendarStore store(calendarPath);
    if (store.logOn() != CalendarStore::Status::Open)
        return false;
    readAll(store, alarms);
    return true;
}

bool alarmDue(const ReminderAlarm& alarm, double now)
{
    return !alarm.acknowledged && alarm.alarmTime() <= now + kSlack && now < alarm.end;
}

bool awaitsDelivery(const AppointmentFields& fields, double now)
{
    ReminderAlarm alarm;
    return toAlarm(0, fields, alarm) && alarmDue(alarm, now);
}

double nextAlarmTime(const std::vector<ReminderAlarm>& alarms, double now)
{
    double next = 0;
    for (const ReminderAlarm& a : alarms) {
        if (a.acknowledged || a.alarmTime() <= now + kSlack)
            continue;
        if (next == 0 || a.alarmTime() < next)
            next = a.alarmTime();
    }
    return next;
}

ClaimResult claimDueAlarms(const QString& calendarPath, double now, std::vector<ReminderAlarm>& claimed, QString* error)
{
    claimed.clear();
    CalendarStore store(calendarPath);
    if (store.logOn() != CalendarStore::Status::Open)
        return ClaimResult::Damaged;
    std::vector<ReminderAlarm> alarms;
    readAll(store, alarms);
    std::vector<ReminderAlarm> due;
    for (const ReminderAlarm& a : alarms) {
        if (alarmDue(a, now))
            due.push_back(a);
    }
    if (due.empty())
        return ClaimResult::Nothing;
    // Without the lock another process could deliver the same alarm.
    if (!store.locked()) {
        if (error)
            *error = QStringLiteral("календарь занят другой программой");
        return ClaimResult::NotWritten;
    }
    for (const ReminderAlarm& a : due)
        store.acknowledge(a.position);
    if (!store.save()) {
        if (error)
            *error = store.error();
        return ClaimResult::NotWritten;
    }
    claimed = std::move(due);
    return ClaimResult::Claimed;
}

QString alarmTimeRange(const ReminderAlarm& alarm)
{
    DateParts start, end;
    partsFromOleDate(alarm.start, start);
    partsFromOleDate(alarm.end, end);
    return QString::asprintf("%02d:%02d - %02d:%02d", start.hour, start.minute, end.hour, end.minute);
}

AlarmTexts alarmTexts(const ReminderAlarm& alarm, double now)
{
    AlarmTexts texts;
    texts.summary = alarm.text();
    QString when;
    if (now + kSlack >= alarm.start) {
        when = QStringLiteral("Передача уже началась.");
    } else {
        const int minutes = std::max(1, static_cast<int>(std::lround((alarm.start - now) / kMinute)));
        when = QStringLiteral("Начало через %1 %2.").arg(minutes).arg(plural(minutes, "минуту", "минуты", "минут"));
    }
    texts.body = alarm.channel() + u'\n' + alarmTimeRange(alarm) + u'\n' + when;
    return texts;
}
