#include "reminders/reminderalarms.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "reminders/alarmclock.h"
#include "reminders/calendarstore.h"
#include "reminders/reminders.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the watcher calls when "Открыть" was chosen on its notification.
class ProgramOnBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orbiscope.Teleorb")
public:
    std::function<void(const QString&)> open;

public slots:
    Q_SCRIPTABLE void OpenReminder(const QString& uid)
    {
        if (open)
            open(uid);
    }
};

struct Running {
    std::unique_ptr<AlarmClock> clock;
    std::unique_ptr<ProgramOnBus> bus;
    QString busName;
    bool checking = false;  // a check runs (its message may be open)
    bool stopped = false;   // stopped meanwhile: gone once the check ends
};
Running* running = nullptr;

QString calendarPath()
{
    return programFolder() + QStringLiteral("calendar.ics");
}

// Whether the calendar holds an alarm still to come or to deliver.
bool reminderPending()
{
    std::vector<ReminderAlarm> alarms;
    if (!QFileInfo::exists(calendarPath()) || !readReminderAlarms(calendarPath(), alarms))
        return false;
    return anyAlarmPending(alarms, localNow());
}

// Waits for the first paint of any widget, then starts the watcher.
class AfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            // Queued: the paint completes first, and the filter goes.
            QTimer::singleShot(0, qApp, [this] {
                qApp->removeEventFilter(this);
                deleteLater();
                startReminderWatcher();
            });
        }
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

void startReminderAlarms(std::function<void(const QString& uid)> open)
{
    stopReminderAlarms();
    running = new Running;
    running->clock = std::make_unique<AlarmClock>(calendarPath());
    running->clock->fallback = [](const AlarmTexts& texts) {
        showMessage(texts.summary + QStringLiteral("\n\n") + texts.body, QStringLiteral("Сообщение"),
                    MessageIcon::Information);
    };
    running->clock->problem = [](const QString& text) {
        if (running->clock->damaged())
            reportCalendarDamage();
        else
            showMessage(text, QStringLiteral("Ошибка"), MessageIcon::Error);
    };
    QObject::connect(running->clock.get(), &AlarmClock::openRequested, running->clock.get(), open);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        running->bus = std::make_unique<ProgramOnBus>();
        running->bus->open = open;
        running->busName = folderBusName(QStringLiteral("org.orbiscope.Teleorb"), programFolder());
        bus.registerObject(QStringLiteral("/"), running->bus.get(), QDBusConnection::ExportScriptableSlots);
        bus.registerService(running->busName);
    }
}

void stopReminderAlarms()
{
    if (!running || running->stopped)
        return;
    if (running->checking) {
        running->stopped = true;
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (running->bus) {
        bus.unregisterService(running->busName);
        bus.unregisterObject(QStringLiteral("/"));
    }
    delete running;
    running = nullptr;
}

void raiseDueReminders()
{
    // A tick while the program's own message is open must not stack another.
    if (!running || running->checking || running->stopped)
        return;
    running->checking = true;
    running->clock->check();
    running->checking = false;
    if (running->stopped) {
        running->stopped = false;
        stopReminderAlarms();
    }
}

void startReminderWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || installedWatcherEntry().isEmpty())
        return;
    const QString name = folderBusName(QStringLiteral("org.orbiscope.Reminders"), programFolder());
    if (bus.interface()->isServiceRegistered(name) || !reminderPending())
        return;
    const QString orbpack = executableFolder() + QStringLiteral("orbpack");
    if (!QFileInfo(orbpack).isExecutable())
        return;
    QProcess watcher;
    watcher.setProgram(orbpack);
    watcher.setArguments({QStringLiteral("remind"), QStringLiteral("--watch")});
    // The watcher keeps the system's clock, whatever this run pinned, and
    // a timing run's switch is none of its business.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ORBISCOPE_NOW"));
    env.remove(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"));
    watcher.setProcessEnvironment(env);
    // It outlives the program: it holds none of its pipes. Its complaints
    // go where the program's own go (the session's journal, a log file),
    // except into a pipe that would then never see its end.
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    struct stat err {};
    if (::fstat(STDERR_FILENO, &err) != 0 || S_ISFIFO(err.st_mode))
        watcher.setStandardErrorFile(QProcess::nullDevice());
    watcher.startDetached();
}

void startReminderWatcherAfterFirstPaint()
{
    if (qEnvironmentVariableIntValue("ORBISCOPE_EXIT_AFTER_PAINT") == 1 || !qApp)
        return;
    qApp->installEventFilter(new AfterFirstPaint(qApp));
}

bool findReminder(const QString& uid, double& start, QString& subject)
{
    std::vector<ReminderAlarm> alarms;
    if (!readReminderAlarms(calendarPath(), alarms))
        return false;
    for (const ReminderAlarm& a : alarms) {
        if (a.uid == uid) {
            start = a.start;
            subject = a.subject;
            return true;
        }
    }
    return false;
}

#include "reminderalarms.moc"
