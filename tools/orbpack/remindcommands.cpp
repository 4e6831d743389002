#include "orbpack/remindcommands.h"

#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "reminders/alarmclock.h"
#include "reminders/alarms.h"
#include "reminders/calendarstore.h"
#include "reminders/watcherentry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <climits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

QString calendarPath()
{
    return programFolder() + QStringLiteral("calendar.ics");
}

const char kDamaged[] = "Файл календаря calendar.ics поврежден. Напоминания недоступны, файл не изменен.";

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Whether the executable this process runs from was deleted or replaced
// (an uninstall or an upgrade): a watcher then leaves.
bool executableGone()
{
    struct stat st {};
    return ::stat("/proc/self/exe", &st) == 0 && st.st_nlink == 0;
}

// How long a watcher waits before offering an alarm nobody could show
// again, when no notification service registers meanwhile.
constexpr int kRetrySeconds = 60;
// After a delivery the next one waits this long at least: alarms that come
// seconds apart go out together, still within their minute, and a calendar
// of thousands of them costs a read every few seconds, not every second.
constexpr int kGatherSeconds = 10;

// One watcher per program folder: an flock held for the watcher's life.
class FolderLock {
public:
    bool take()
    {
        const QByteArray name = QFile::encodeName(programFolder() + QStringLiteral(".remind.lock"));
        if (fd_ < 0)
            fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        release();
        return false;
    }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    ~FolderLock() { release(); }

private:
    int fd_ = -1;
};

// The watcher: sleeps on a timer of the real-time clock set to the next
// alarm's moment (absolute, so a suspend, a daylight-saving change or a
// time-zone change never makes it late; cancelled when the clock is set),
// wakes on inotify events for calendar.ics (and for the file it links to),
// and leaves on SIGTERM, SIGINT or SIGHUP, once no reminder is left to
// deliver, or when its executable is gone.
class Watcher : public QObject {
public:
    Watcher(FolderLock& lock, QString busName) : clock_(calendarPath(), this), lock_(lock), busName_(std::move(busName))
    {
    }

    bool start()
    {
        clock_.problem = [](const QString& text) { std::fprintf(stderr, "orbpack: %s\n", qPrintable(text)); };
        connect(&clock_, &AlarmClock::openRequested, this, &Watcher::open);

        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &action, nullptr);
        auto* stop = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(stop, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);

        timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (timer_ < 0 || inotify_ < 0)
            return false;
        const QByteArray folder = QFile::encodeName(programFolder());
        if (::inotify_add_watch(inotify_, folder.constData(), kFolderEvents) < 0)
            return false;
        // An upgrade or an uninstall unlinks the executable: its link count changes.
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            exeWatch_ = ::inotify_add_watch(inotify_, self, IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        }
        watchLinkTarget();
        auto* timerWake = new QSocketNotifier(timer_, QSocketNotifier::Read, this);
        connect(timerWake, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            [[maybe_unused]] ssize_t got = ::read(timer_, &expirations, sizeof expirations);
            wake();  // the alarm's time, or ECANCELED: the clock was set
        });
        auto* fileWake = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(fileWake, &QSocketNotifier::activated, this, [this] {
            alignas(inotify_event) char buffer[4096];
            bool ours = false;
            ssize_t got;
            while ((got = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* p = buffer; p < buffer + got;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    if (event->wd == exeWatch_)
                        ours = true;
                    else if (event->len && event->wd == targetWatch_ && targetName_ == event->name)
                        ours = true;
                    else if (event->len && std::strcmp(event->name, "calendar.ics") == 0)
                        ours = true;
                    p += sizeof(inotify_event) + event->len;
                }
            }
            if (ours)
                wake();
        });
        // A notification service that starts later gets what waited for one.
        auto* service = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.Notifications"),
                                                QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForRegistration, this);
        connect(service, &QDBusServiceWatcher::serviceRegistered, this, [this] { wake(); });
        connect(&clock_.notifier(), &DesktopNotifier::closed, this, [this] { wake(); });
        // From the event loop, which a wake may end.
        QTimer::singleShot(0, this, [this] { wake(); });
        return true;
    }

    ~Watcher() override
    {
        if (timer_ >= 0)
            ::close(timer_);
        if (inotify_ >= 0)
            ::close(inotify_);
    }

private:
    static constexpr uint32_t kFolderEvents =
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

    // calendar.ics may be a link: changes to the file it names, in another
    // folder, are watched there too.
    void watchLinkTarget()
    {
        const QFileInfo link(calendarPath());
        const QString target = link.isSymLink() ? link.canonicalFilePath() : QString();
        const QString folder = target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
        if (folder == targetFolder_)
            return;
        if (targetWatch_ >= 0)
            ::inotify_rm_watch(inotify_, targetWatch_);
        targetWatch_ = -1;
        targetFolder_ = folder;
        targetName_ = target.isEmpty() ? QByteArray() : QFile::encodeName(QFileInfo(target).fileName());
        if (!folder.isEmpty())
            targetWatch_ = ::inotify_add_watch(inotify_, QFile::encodeName(folder).constData(), kFolderEvents);
    }

    void wake()
    {
        if (executableGone()) {
            std::fprintf(stderr, "orbpack: remind: the program was removed or replaced; the watcher ends\n");
            QCoreApplication::exit(0);
            return;
        }
        // The session ended under it: nothing more can be shown.
        if (!QDBusConnection::sessionBus().isConnected()) {
            std::fprintf(stderr, "orbpack: remind: the D-Bus session bus is gone\n");
            QCoreApplication::exit(1);
            return;
        }
        watchLinkTarget();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Right after a delivery (its own write wakes it too) the timer
        // decides when the next one goes out.
        if (now.tv_sec < quietUntil_) {
            arm();
            return;
        }
        clock_.check();
        if (clock_.delivered()) {
            ::clock_gettime(CLOCK_REALTIME, &now);
            quietUntil_ = now.tv_sec + kGatherSeconds;
        }
        // Its open notifications keep it: "Открыть" is answered here.
        if (!clock_.anyPending() && !clock_.notifier().anyOpen() && !stillNeeded())
            return;
        arm();
    }

    // Nothing left to deliver: the watcher leaves, unless a reminder was set
    // just now. The name and the lock go first, so that a watcher the
    // program starts meanwhile either finds the lock free or is not needed.
    bool stillNeeded()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(busName_);
        lock_.release();
        clock_.reload();
        if (clock_.anyPending() && lock_.take()) {
            bus.registerService(busName_);
            return true;
        }
        QCoreApplication::exit(0);
        return false;
    }

    // Sets the timer to the moment of the next alarm on the system's clock,
    // or to the next try for an alarm nobody could show yet.
    void arm()
    {
        itimerspec when{};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (clock_.nextAlarm() != 0) {
            when.it_value = systemTimeAt(clock_.nextAlarm());
            when.it_value.tv_nsec = 1000000;  // never early
            if (when.it_value.tv_sec <= now.tv_sec)
                when.it_value = {now.tv_sec + 1, 0};
        }
        // A wake put off by the gathering comes at its end.
        if (now.tv_sec < quietUntil_ && when.it_value.tv_sec < quietUntil_)
            when.it_value = {quietUntil_, 0};
        if (clock_.waiting() > 0 && (when.it_value.tv_sec == 0 || when.it_value.tv_sec > now.tv_sec + kRetrySeconds))
            when.it_value = {now.tv_sec + kRetrySeconds, 0};
        ::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
    }

    // "Открыть": the running teleorb shows the programme, or a new one starts on it.
    void open(const QString& uid)
    {
        if (openReminderInRunningProgram(programFolder(), uid))
            return;
        const QString teleorb = executableFolder() + QStringLiteral("teleorb");
        if (!QProcess::startDetached(teleorb, {QStringLiteral("--reminder"), uid}))
            std::fprintf(stderr, "orbpack: can't start %s\n", qPrintable(teleorb));
    }

    AlarmClock clock_;
    FolderLock& lock_;
    QString busName_;
    int timer_ = -1;
    int inotify_ = -1;
    int exeWatch_ = -1;
    time_t quietUntil_ = 0;
    int targetWatch_ = -1;
    QString targetFolder_;
    QByteArray targetName_;
};

bool sessionBusOrSay()
{
    if (DesktopNotifier::sessionBusConnected())
        return true;
    std::fprintf(stderr,
                 "orbpack: remind: no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS); reminders can't be shown here\n");
    return false;
}


}  // namespace

int remindCommand(const QStringList& args)
{
    const bool watch = args == QStringList{QStringLiteral("--watch")};
    if (!args.isEmpty() && !watch) {
        std::fprintf(stderr, "usage: orbpack remind [--watch]\n");
        return 2;
    }
    if (!watch) {
        if (!sessionBusOrSay())
            return 1;
        QString error;
        if (!prepareProgramFolder(&error)) {
            std::fprintf(stderr, "orbpack: can't make the program folder %s\n", qPrintable(error));
            return 1;
        }
        AlarmClock clock(calendarPath());
        clock.problem = [](const QString& text) { std::fprintf(stderr, "orbpack: %s\n", qPrintable(text)); };
        clock.check();
        if (clock.damaged() || clock.notWritten())
            return 1;
        if (clock.waiting() > 0) {
            std::fprintf(stderr,
                         clock.notifier().serviceAvailable()
                             ? "orbpack: remind: %d reminder(s) not shown: the notification service did not show them; "
                               "they stay pending\n"
                             : "orbpack: remind: %d reminder(s) not shown: no notification service on the session "
                               "bus; they stay pending\n",
                         clock.waiting());
            return 1;
        }
        return 0;
    }

    // The watcher runs only while it is needed, and never makes a program
    // folder of its own: a user who never set a reminder gets nothing.
    if (const QString off = watcherSwitchedOff(); !off.isEmpty()) {
        std::fprintf(stderr, "orbpack: remind: the reminder watcher is switched off in %s\n", qPrintable(off));
        return 0;
    }
    if (!QFileInfo(programFolder()).isDir() || !QFileInfo::exists(calendarPath()))
        return 0;
    std::vector<ReminderAlarm> alarms;
    if (!readReminderAlarms(calendarPath(), alarms)) {
        std::fprintf(stderr, "orbpack: %s\n", kDamaged);
        return 1;
    }
    if (!anyAlarmPending(alarms, localNow()))
        return 0;
    FolderLock lock;
    if (!lock.take())
        return 0;  // another watcher serves this folder
    if (!sessionBusOrSay())
        return 1;
    const QString busName = folderBusName(QStringLiteral("org.orbiscope.Reminders"), programFolder());
    QDBusConnection::sessionBus().registerService(busName);
    Watcher watcher(lock, busName);
    if (!watcher.start()) {
        std::fprintf(stderr, "orbpack: remind: can't watch %s: %s\n", qPrintable(calendarPath()), std::strerror(errno));
        return 1;
    }
    return QCoreApplication::exec();
}

int remindersCommand(const QStringList& args)
{
    int remove = 0;
    if (args.size() == 2 && args[0] == QLatin1String("--remove")) {
        bool ok = false;
        remove = args[1].toInt(&ok);
        if (!ok || remove < 1) {
            std::fprintf(stderr, "orbpack: reminders: --remove needs a reminder number from the list (1, 2, ...)\n");
            return 2;
        }
    } else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: orbpack reminders [--remove N]\n");
        return 2;
    }
    CalendarStore store(calendarPath());
    if (store.logOn() != CalendarStore::Status::Open) {
        std::fprintf(stderr, "orbpack: %s\n", kDamaged);
        return 1;
    }
    std::vector<ReminderAlarm> alarms;
    std::vector<QString> starts;
    for (int i = 1; i <= store.count(); ++i) {
        AppointmentFields f;
        if (!store.read(i, f) || f.categories != QLatin1String("ORB"))
            continue;
        ReminderAlarm a;
        a.position = i;
        a.subject = f.subject;
        a.start = f.start;
        a.leadMinutes = f.leadMinutes;
        a.acknowledged = f.acknowledged;
        alarms.push_back(a);
        // A start the program's dates can't hold is shown as written; none as "-".
        starts.push_back(f.start > 0 ? QString() : f.startText.isEmpty() ? QStringLiteral("-") : f.startText);
    }
    if (remove) {
        if (remove > static_cast<int>(alarms.size())) {
            std::fprintf(stderr, "orbpack: reminders: there is no reminder %d (%zu set)\n", remove, alarms.size());
            return 1;
        }
        store.remove(alarms[static_cast<size_t>(remove - 1)].position);
        if (!store.save()) {
            std::fprintf(stderr, "orbpack: can't write calendar.ics: %s; the file is as it was\n",
                         qPrintable(store.error()));
            return 1;
        }
        return 0;
    }
    for (size_t i = 0; i < alarms.size(); ++i) {
        const ReminderAlarm& a = alarms[i];
        QString start = starts[i];
        if (start.isEmpty()) {
            DateParts d;
            partsFromOleDate(a.start, d);
            start = QString::asprintf("%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
        }
        // Control bytes of a programme's name never reach the terminal.
        const QString line = start + QString::asprintf("\t%d\t", a.leadMinutes) + shownText(a.channel()) + u'\t'
            + shownText(a.text()) + u'\t'
            + (a.acknowledged ? QStringLiteral("delivered") : QStringLiteral("pending"));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
