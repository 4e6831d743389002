/*
 * Turns the ORB-category appointments of a CalendarStore into ReminderAlarm values and decides
 * which are due, which come next, and how they are marked as acknowledged. claimDueAlarms marks
 * the due alarms before anyone shows them. deliverDueAlarms shows each one through a callback
 * first and marks only those shown, saving while the store is locked so that two processes cannot
 * both deliver the same alarm. alarmTexts builds the notification's title and body, with Russian
 * plural forms for the minutes.
 */
#include "reminders/alarms.h"

#include "platform/oledate.h"
#include "reminders/calendarstore.h"

#include <QFile>

#include <cmath>

#include <sys/stat.h>

namespace {

constexpr char16_t kCategory[] = u"ORB";
constexpr double kMinute = 1.0 / 1440;
// Half a second: OLE dates hold the time as a fraction of a day.
constexpr double kSlack = 0.5 / 86400;

// Only appointments in the ORB category that have an alarm and a positive start become alarms.
// Everything else is skipped silently.
bool toAlarm(int position, const AppointmentFields& f, ReminderAlarm& alarm)
{
    // Without a start there is no time to ring at: never "already begun".
    if (f.categories != QStringView(kCategory) || !f.hasAlarm || f.start <= 0)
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
    // Store positions are 1-based and kept in each alarm, so acknowledge can find the same entry
    // again.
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
    // Russian plural choice: 1, 21 or 101 take one; 2–4 and 22–24 take few; 11–14, 5–20 and 25
    // take many.
    const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return QString::fromUtf8(word);
}

}  // namespace

QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r') {
            out += u' ';
            continue;
        }
        // C0 and C1 controls, DEL, and the marks that reorder text around them.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x061c || u == 0x200e || u == 0x200f
            || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
            continue;
        out += c;
    }
    return out;
}

QString ReminderAlarm::text() const
{
    // The last " #" splits subject from channel. For example, "News #Channel 1" gives "News" and
    // "Channel 1", and a subject without " #" has no channel.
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
    // Due from alarmTime() (with half a second of slack) until the programme's end. An
    // acknowledged alarm is never due.
    return !alarm.acknowledged && alarm.alarmTime() <= now + kSlack && now < alarm.end;
}

bool awaitsDelivery(const AppointmentFields& fields, double now)
{
    ReminderAlarm alarm;
    // Position 0 is never read back, because this only answers whether the fields would ring now.
    return toAlarm(0, fields, alarm) && alarmDue(alarm, now);
}

bool anyAlarmPending(const std::vector<ReminderAlarm>& alarms, double now)
{
    for (const ReminderAlarm& a : alarms) {
        if (alarmDue(a, now) || (!a.acknowledged && a.alarmTime() > now + kSlack))
            return true;
    }
    return false;
}

double nextAlarmTime(const std::vector<ReminderAlarm>& alarms, double now)
{
    double next = 0;
    for (const ReminderAlarm& a : alarms) {
        // Zero means none, which start > 0 in toAlarm keeps from clashing with a real time. Alarms
        // already due are not counted as next.
        if (a.acknowledged || a.alarmTime() <= now + kSlack)
            continue;
        if (next == 0 || a.alarmTime() < next)
            next = a.alarmTime();
    }
    return next;
}

namespace {

// Reads every alarm of an open store into alarms; gives those due at `now`.
std::vector<ReminderAlarm> dueAlarms(const CalendarStore& store, double now, std::vector<ReminderAlarm>& alarms)
{
    readAll(store, alarms);
    std::vector<ReminderAlarm> due;
    for (const ReminderAlarm& a : alarms) {
        if (alarmDue(a, now))
            due.push_back(a);
    }
    return due;
}

}  // namespace

ClaimResult claimDueAlarms(const QString& calendarPath, double now, std::vector<ReminderAlarm>& claimed, QString* error)
{
    claimed.clear();
    CalendarStore store(calendarPath);
    if (store.logOn() != CalendarStore::Status::Open)
        return ClaimResult::Damaged;
    std::vector<ReminderAlarm> alarms;
    std::vector<ReminderAlarm> due = dueAlarms(store, now, alarms);
    if (due.empty())
        return ClaimResult::Nothing;
    // Without the lock another process could deliver the same alarm.
    if (!store.locked()) {
        if (error)
            *error = QStringLiteral("календарь занят другой программой");
        return ClaimResult::NotWritten;
    }
    // All due alarms are marked before any is shown, and an unsaved mark returns NotWritten with
    // claimed left empty.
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

DeliveryResult deliverDueAlarms(const QString& calendarPath, double now,
                                const std::function<bool(const ReminderAlarm&)>& show)
{
    DeliveryResult result;
    CalendarStore store(calendarPath);
    if (store.logOn() != CalendarStore::Status::Open) {
        result.status = ClaimResult::Damaged;
        return result;
    }
    std::vector<ReminderAlarm> alarms;
    std::vector<ReminderAlarm> due = dueAlarms(store, now, alarms);
    if (due.empty()) {
        result.status = ClaimResult::Nothing;
        result.next = nextAlarmTime(alarms, now);
        return result;
    }
    // Without the lock another process could deliver the same alarm.
    if (!store.locked()) {
        result.status = ClaimResult::NotWritten;
        result.error = QStringLiteral("календарь занят другой программой");
        result.pending = static_cast<int>(due.size());
        return result;
    }
    // Shown first, marked after: an alarm nobody saw stays for the next chance.
    for (const ReminderAlarm& a : due) {
        // Only what show accepted is marked, and the rest adds to pending for the caller to retry.
        if (show(a)) {
            store.acknowledge(a.position);
            result.shown.push_back(a);
        } else {
            ++result.pending;
        }
    }
    result.next = nextAlarmTime(alarms, now);
    // When nothing was shown, the file is not saved, so its signature stays as the watcher last
    // saw it.
    if (result.shown.empty()) {
        result.status = ClaimResult::Nothing;
        return result;
    }
    if (!store.save()) {
        result.status = ClaimResult::NotWritten;
        result.error = store.error();
        return result;
    }
    result.status = ClaimResult::Claimed;
    // If this stat fails, written keeps its defaults and the watcher rereads the file on the next
    // check.
    struct stat st {};
    if (::stat(QFile::encodeName(calendarPath).constData(), &st) == 0)
        result.written = {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    return result;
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
    texts.summary = shownText(alarm.text());
    QString when;
    if (now + kSlack >= alarm.start) {
        when = QStringLiteral("Передача уже началась.");
    } else {
        // Whole minutes, rounded and at least 1. For example, 90 seconds gives 2, and 20 seconds
        // gives 1 instead of 0.
        const int minutes = std::max(1, static_cast<int>(std::lround((alarm.start - now) / kMinute)));
        when = QStringLiteral("Начало через %1 %2.").arg(minutes).arg(plural(minutes, "минуту", "минуты", "минут"));
    }
    // The channel, the start–end range and the timing sentence each take one line of the body.
    texts.body = shownText(alarm.channel()) + u'\n' + alarmTimeRange(alarm) + u'\n' + when;
    return texts;
}
