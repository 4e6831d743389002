#include "orbpack/remindcommands.h"

#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "reminders/alarmclock.h"
#include "reminders/alarms.h"
#include "reminders/calendarstore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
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

// The watcher: sleeps on a wall-clock timer set to the next alarm (it
// fires after a suspend too, and wakes when the clock is set), wakes on
// inotify events of the program folder for calendar.ics, and leaves on
// SIGTERM, SIGINT or SIGHUP.
class Watcher : public QObject {
public:
    Watcher() : clock_(calendarPath(), this) {}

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
        if (::inotify_add_watch(inotify_, folder.constData(),
                                IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB)
            < 0)
            return false;
        auto* timerWake = new QSocketNotifier(timer_, QSocketNotifier::Read, this);
        connect(timerWake, &QSocketNotifier::activated, this, [this] {
            uint64_t expirations = 0;
            [[maybe_unused]] ssize_t n = ::read(timer_, &expirations, sizeof expirations);
            wake();  // the alarm's time, or ECANCELED: the clock was set
        });
        auto* fileWake = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(fileWake, &QSocketNotifier::activated, this, [this] {
            alignas(inotify_event) char buffer[4096];
            bool ours = false;
            ssize_t n;
            while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* p = buffer; p < buffer + n;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    if (event->len && std::strcmp(event->name, "calendar.ics") == 0)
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
        wake();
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
    void wake()
    {
        // The session ended under it: nothing more can be shown.
        if (!QDBusConnection::sessionBus().isConnected()) {
            std::fprintf(stderr, "orbpack: remind: the D-Bus session bus is gone\n");
            QCoreApplication::exit(1);
            return;
        }
        clock_.check();
        arm(clock_.nextAlarm());
    }

    // Sets the wall-clock timer to the alarm time (a local OLE date of the
    // program's clock, which may be pinned ahead of the real one).
    void arm(double next)
    {
        itimerspec when{};
        if (next != 0) {
            timespec real{};
            ::clock_gettime(CLOCK_REALTIME, &real);
            const double seconds = std::max(0.0, (next - localNow()) * 86400.0);
            long long ns = static_cast<long long>(real.tv_sec) * 1000000000LL + real.tv_nsec
                + static_cast<long long>(std::ceil(seconds * 1e9)) + 1000000;  // 1 ms late, never early
            when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            when.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
        }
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
    int timer_ = -1;
    int inotify_ = -1;
};

bool sessionBusOrSay()
{
    if (DesktopNotifier::sessionBusConnected())
        return true;
    std::fprintf(stderr,
                 "orbpack: remind: no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS); reminders can't be shown here\n");
    return false;
}

QString plainField(QString text)
{
    text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

}  // namespace

int remindCommand(const QStringList& args)
{
    const bool watch = args == QStringList{QStringLiteral("--watch")};
    if (!args.isEmpty() && !watch) {
        std::fprintf(stderr, "usage: orbpack remind [--watch]\n");
        return 2;
    }
    if (!sessionBusOrSay())
        return 1;
    QString error;
    if (!prepareProgramFolder(&error)) {
        std::fprintf(stderr, "orbpack: can't make the program folder %s\n", qPrintable(error));
        return 1;
    }
    if (!watch) {
        AlarmClock clock(calendarPath());
        clock.problem = [](const QString& text) { std::fprintf(stderr, "orbpack: %s\n", qPrintable(text)); };
        clock.check();
        return clock.damaged() ? 1 : 0;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Another watcher of this folder may hold the name already; both then
    // run, and the calendar's lock keeps each alarm to one of them.
    bus.registerService(folderBusName(QStringLiteral("org.orbiscope.Reminders"), programFolder()));
    Watcher watcher;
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
    for (const ReminderAlarm& a : alarms) {
        DateParts d;
        partsFromOleDate(a.start, d);
        const QString line = QString::asprintf("%04d-%02d-%02d %02d:%02d\t%d\t", d.year, d.month, d.day, d.hour,
                                               d.minute, a.leadMinutes)
            + plainField(a.channel()) + u'\t' + plainField(a.text()) + u'\t'
            + (a.acknowledged ? QStringLiteral("delivered") : QStringLiteral("pending"));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
