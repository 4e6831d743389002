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
    connect(notifier_, &DesktopNotifier::actionInvoked, this, &AlarmClock::openRequested);
}

AlarmClock::~AlarmClock() = default;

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
    if (!read_ || !(now == seen_) || (next_ != 0 && localNow() >= next_)) {
        seen_ = now;
        reread();
    }
    if (!due_ || damaged_)
        return;

    const bool service = notifier_->serviceAvailable();
    if (!service && !fallback)
        return;  // kept for a service that comes later, or for teleorb
    std::vector<ReminderAlarm> claimed;
    QString error;
    const double time = localNow();
    const ClaimResult result = claimDueAlarms(path_, time, claimed, &error);
    if (result == ClaimResult::NotWritten) {
        report(QStringLiteral("Напоминание не показано: не удалось записать файл календаря calendar.ics: %1.")
                   .arg(error));
        // Tried again at the next change of the file or the next alarm.
        due_ = false;
        return;
    }
    due_ = false;
    for (const ReminderAlarm& a : claimed) {
        const AlarmTexts texts = alarmTexts(a, time);
        if (service
            && notifier_->notify(texts.summary, texts.body, programIconForNotifications(), QStringLiteral("Открыть"),
                                 a.uid)
                != 0)
            continue;
        if (fallback)
            fallback(texts);
        else
            report(QStringLiteral("Напоминание «%1» не показано: служба уведомлений не ответила.").arg(texts.summary));
    }
}

QString folderBusName(const QString& prefix, const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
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
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
