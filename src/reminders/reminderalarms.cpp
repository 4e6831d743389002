#include "reminders/reminderalarms.h"

#include "platform/messages.h"
#include "platform/programfolder.h"
#include "reminders/alarmclock.h"
#include "reminders/calendarstore.h"
#include "reminders/reminders.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

const QString kWatcherEntry = QStringLiteral("orbiscope-reminders.desktop");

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

void startWatcherWhenInstalled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || installedWatcherEntry().isEmpty())
        return;
    const QString name = folderBusName(QStringLiteral("org.orbiscope.Reminders"), programFolder());
    if (bus.interface()->isServiceRegistered(name))
        return;
    const QString orbpack = executableFolder() + QStringLiteral("orbpack");
    if (!QFileInfo(orbpack).isExecutable())
        return;
    // The watcher outlives the program: it holds none of its terminal or pipes.
    QProcess watcher;
    watcher.setProgram(orbpack);
    watcher.setArguments({QStringLiteral("remind"), QStringLiteral("--watch")});
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    watcher.startDetached();
}

}  // namespace

QString installedWatcherEntry()
{
    QStringList folders;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    folders << dirs.split(u':', Qt::SkipEmptyParts);
    // An installation into a prefix keeps its entry in PREFIX/etc/xdg.
    folders << QDir::cleanPath(executableFolder() + QStringLiteral("../etc/xdg"));
    for (const QString& folder : folders) {
        const QString entry = folder + QStringLiteral("/autostart/") + kWatcherEntry;
        if (!QFileInfo(entry).isFile())
            continue;
        // The first one found is the one the session reads: the user's
        // own copy with Hidden=true switches the watcher off.
        QSettings desktop(entry, QSettings::IniFormat);
        const QString hidden = desktop.value(QStringLiteral("Desktop Entry/Hidden")).toString();
        return hidden == QLatin1String("true") ? QString() : entry;
    }
    return {};
}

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
    // After the first paint: start-up waits for nothing here.
    QTimer::singleShot(0, running->clock.get(), [] { startWatcherWhenInstalled(); });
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
