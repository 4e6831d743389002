/*
 * Watches calendar.ics and raises its due alarms. check compares the file's stat signature with
 * the last one seen and reparses only when it changed or the next alarm time has passed. deliver
 * then hands the due alarms to deliverDueAlarms, which shows each one through the desktop
 * notifier, or through fallback when no service answers, and marks what was shown. The counters
 * next_, due_ and waiting_ carry the result between checks, and report passes each distinct
 * problem text to problem once.
 */
#include "reminders/alarmclock.h"

#include "platform/clock.h"
#include "platform/notifier.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

AlarmClock::AlarmClock(QString calendarPath, QObject* parent)
    : QObject(parent), path_(std::move(calendarPath)), notifier_(new DesktopNotifier(this))
{
    // Lets a click on a notification's action reach listeners as openRequested with the reminder's
    // UID.
    connect(notifier_, &DesktopNotifier::actionInvoked, this, &AlarmClock::openRequested);
}

AlarmClock::~AlarmClock() = default;

// A text equal to the last one reported is dropped, so a problem repeated on every tick reaches
// the user once.
void AlarmClock::report(const QString& text)
{
    if (text == reported_)
        return;
    reported_ = text;
    if (problem)
        problem(text);
}

void AlarmClock::reread()
{
    std::vector<ReminderAlarm> alarms;
    const double now = localNow();
    // An unreadable calendar clears next_ and due_, so nothing fires until the file reads again.
    damaged_ = !readReminderAlarms(path_, alarms);
    if (damaged_) {
        report(QStringLiteral("Файл календаря calendar.ics поврежден. Напоминания недоступны, файл не изменен."));
        next_ = 0;
        due_ = false;
        return;
    }
    next_ = nextAlarmTime(alarms, now);
    due_ = false;
    for (const ReminderAlarm& a : alarms)
        due_ = due_ || alarmDue(a, now);
    // waiting_ is kept only while something is still due. Otherwise a count from an earlier check
    // would keep anyPending true.
    if (!due_)
        waiting_ = 0;
    read_ = true;
}

void AlarmClock::check()
{
    Signature now;
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0) {
        now.exists = true;
        now.inode = st.st_ino;
        now.size = st.st_size;
        now.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    delivered_ = false;
    // Any difference in existence, inode, size or nanosecond mtime triggers a reparse. A replaced
    // file with the same size still differs in inode or mtime.
    if (!read_ || !(now == seen_)) {
        seen_ = now;
        reread();
    } else if (next_ != 0 && localNow() >= next_) {
        due_ = true;  // delivering reads the calendar afresh anyway
    }
    if (!due_ || damaged_)
        return;
    deliver();
}

void AlarmClock::deliver()
{
    notWritten_ = false;
    // With no service and no fallback the calendar is left untouched. due_ stays true, so the next
    // check tries again.
    if (!notifier_->serviceAvailable() && !fallback) {
        // Kept for a service that comes later, or for teleorb.
        waiting_ = std::max(waiting_, 1);
        return;
    }
    bool serviceFailed = !notifier_->serviceAvailable();
    std::vector<AlarmTexts> own;
    const double time = localNow();
    const DeliveryResult result = deliverDueAlarms(path_, time, [&](const ReminderAlarm& a) {
        // An alarm already shown whose mark failed to save is only marked now, never shown twice.
        if (shownUnmarked_.contains(a.uid))
            return true;
        const AlarmTexts texts = alarmTexts(a, time);
        if (!serviceFailed) {
            if (notifier_->notify(texts.summary, texts.body, programIconForNotifications(), QStringLiteral("Открыть"),
                                  a.uid)
                != 0) {
                shownUnmarked_.insert(a.uid);
                return true;
            }
            // No more waits for a service that did not answer this one.
            serviceFailed = true;
        }
        // Returning false leaves the alarm unmarked and counts it as pending.
        if (!fallback)
            return false;
        own.push_back(texts);
        return true;
    });
    switch (result.status) {
    case ClaimResult::Damaged:
        reread();  // says so
        return;
    case ClaimResult::NotWritten:
        notWritten_ = true;
        report(QStringLiteral("Напоминание не отмечено как показанное: не удалось записать файл календаря "
                              "calendar.ics: %1.")
                   .arg(result.error));
        // Tried again at the next change of the file or the next alarm.
        due_ = false;
        waiting_ = result.pending;
        next_ = result.next;
        return;
    case ClaimResult::Claimed:
        shownUnmarked_.clear();
        delivered_ = true;
        // Its own write is known: not read again for the change it makes.
        seen_.exists = true;
        seen_.inode = static_cast<ino_t>(result.written.inode);
        seen_.size = static_cast<off_t>(result.written.size);
        seen_.mtimeNs = result.written.mtimeNs;
        if (result.pending == 0)
            reported_.clear();  // a later failure is told again
        break;
    case ClaimResult::Nothing:
        break;
    }
    next_ = result.next;
    waiting_ = result.pending;
    // Alarms that could not be shown keep due_ set, so every following check offers them again.
    due_ = waiting_ > 0;
    if (waiting_ > 0)
        report(QStringLiteral("Напоминание не показано: служба уведомлений не ответила. Оно будет показано позже."));
    // The program's own messages open once the calendar is let go: a
    // message left open must not hold the other processes up.
    for (const AlarmTexts& texts : own) {
        if (fallback)
            fallback(texts);
    }
}

QString folderBusName(const QString& prefix, const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    // A folder that does not resolve to a canonical path is hashed as given. The name is the
    // prefix, ".f" and the first 16 hex digits of the SHA-1, because a D-Bus name element may not
    // begin with a digit.
    const QByteArray hash =
        QCryptographicHash::hash((real.isEmpty() ? folder : real).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return prefix + QStringLiteral(".f") + QString::fromLatin1(hash);
}

bool openReminderInRunningProgram(const QString& folder, const QString& uid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = folderBusName(QStringLiteral("org.orbiscope.Teleorb"), folder);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(name))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/"), QStringLiteral("org.orbiscope.Teleorb"),
                                                       QStringLiteral("OpenReminder"));
    call << uid;
    // Blocks for up to 5000 ms. An error reply or a timeout gives false.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
