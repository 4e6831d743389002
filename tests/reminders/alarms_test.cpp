#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "privatebus.h"
#include "reminders/alarmclock.h"
#include "reminders/alarms.h"
#include "reminders/calendarstore.h"
#include "reminderlisting.h"
#include "reminders/reminderalarms.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "testsupport.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

double pinned = 0;

double at(int hour, int minute, int second = 0)
{
    return oleDateFromParts(2026, 12, 16, hour, minute, second);
}

const QString kFilm = QStringLiteral("«Летний ветер». Мелодрама. #Канал Один");
const QString kNews = QStringLiteral("«Тайны Байкала» #Культура");

class Alarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateBus::instance().running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), listing());
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), "ShowPOOM=0\nDelayPOOM=1\n");
        previousSink_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
            messages_ << caption + QStringLiteral(": ") + text;
        });
        pinned = at(20, 58);
        setClockForTesting([] { return pinned; });
    }
    void TearDown() override
    {
        for (auto& w : watchers_) {
            w->terminate();
            w->waitForFinished(5000);
        }
        window_.reset();
        setClockForTesting({});
        if (previousSink_)
            setMessageSink(previousSink_);
    }

    QString calendarPath() { return home_.file(QStringLiteral("calendar.ics")); }
    NotifyServer& server()
    {
        if (!server_)
            server_ = std::make_unique<NotifyServer>(home_.file(QStringLiteral("shown.jsonl")));
        return *server_;
    }
    void addReminder(const QString& subject, double start, double end, int lead)
    {
        CalendarStore store(calendarPath());
        ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
        AppointmentFields f;
        f.subject = subject;
        f.categories = QStringLiteral("ORB");
        f.start = start;
        f.end = end;
        f.leadMinutes = lead;
        ASSERT_TRUE(store.create(f));
        ASSERT_TRUE(store.save());
    }
    std::vector<ReminderAlarm> alarms()
    {
        std::vector<ReminderAlarm> all;
        EXPECT_TRUE(readReminderAlarms(calendarPath(), all));
        return all;
    }
    QProcessEnvironment toolEnvironment(const char* now)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBISCOPE_HOME"), home_.path());
        env.insert(QStringLiteral("ORBISCOPE_NOW"), QString::fromLatin1(now));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(PrivateBus::instance().address()));
        return env;
    }
    // orbpack remind --watch with the program's clock at now.
    QProcess& startWatcher(const char* now)
    {
        watchers_.push_back(std::make_unique<QProcess>());
        QProcess& p = *watchers_.back();
        p.setProcessEnvironment(toolEnvironment(now));
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")});
        EXPECT_TRUE(p.waitForStarted(5000));
        return p;
    }
    int stopWatcher(QProcess& p)
    {
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QByteArray orbpack(const QStringList& args, int* code = nullptr, const char* now = "2026-12-16T20:58")
    {
        QProcess p;
        p.setProcessEnvironment(toolEnvironment(now));
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), args);
        p.waitForFinished(30000);
        if (code)
            *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput() + p.readAllStandardError();
    }
    void startProgram()
    {
        SettingsFile file;
        loadSettings(file, true);
        window_ = std::make_unique<MainWindow>(QSize(480, 640));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The program's clock moves on; its timer's next tick sees it.
    void tickAt(double time)
    {
        pinned = time;
        QTest::qWait(1300);
    }
    void expectFilmNotification(const QJsonObject& n, const char* when)
    {
        EXPECT_EQ(n[QStringLiteral("summary")].toString(), QStringLiteral("«Летний ветер». Мелодрама."));
        EXPECT_EQ(n[QStringLiteral("body")].toString(),
                  QStringLiteral("Канал Один\n21:00 - 23:30\n") + QString::fromUtf8(when));
        EXPECT_EQ(n[QStringLiteral("app")].toString(), QStringLiteral("Orbiscope"));
        EXPECT_FALSE(n[QStringLiteral("icon")].toString().isEmpty());
        EXPECT_EQ(n[QStringLiteral("urgency")].toInt(), 1);
        EXPECT_EQ(n[QStringLiteral("actions")].toArray(),
                  QJsonArray({QStringLiteral("open"), QStringLiteral("Открыть")}));
    }

    ScratchHome home_{true};
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<NotifyServer> server_;
    std::vector<std::unique_ptr<QProcess>> watchers_;
    std::unique_ptr<MainWindow> window_;
};

TEST(AlarmTexts, SayHowLongToTheStartOrThatItHasBegun)
{
    ReminderAlarm a;
    a.subject = QStringLiteral("Шоу #5. Финал #Матч ТВ");  // a number sign in the text too
    a.start = at(21, 0);
    a.end = at(22, 45);
    struct Case {
        double now;
        const char* when;
    } cases[] = {
        {at(20, 59), "Начало через 1 минуту."},   {at(20, 58), "Начало через 2 минуты."},
        {at(20, 55), "Начало через 5 минут."},    {at(20, 39), "Начало через 21 минуту."},
        {at(20, 49), "Начало через 11 минут."},   {at(20, 58, 40), "Начало через 1 минуту."},
        {at(20, 58, 20), "Начало через 2 минуты."},
        {at(21, 0), "Передача уже началась."},    {at(22, 0), "Передача уже началась."},
    };
    for (const Case& c : cases) {
        const AlarmTexts t = alarmTexts(a, c.now);
        EXPECT_EQ(t.summary, QStringLiteral("Шоу #5. Финал"));
        EXPECT_EQ(t.body, QStringLiteral("Матч ТВ\n21:00 - 22:45\n") + QString::fromUtf8(c.when));
    }
}

TEST_F(Alarm, DueOnceAtItsTimeAndOnlyWhileTheProgrammeRuns)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    addReminder(kNews, at(22, 15), at(22, 15), 10);  // no next programme: an hour
    struct Case {
        double now;
        int due;           // how many are due
        double next;       // the next alarm after now
    } cases[] = {
        {at(20, 58), 0, at(20, 59)},
        {at(20, 59), 1, at(22, 5)},
        {at(21, 30), 1, at(22, 5)},  // missed while nothing ran: still on
        {at(22, 5), 2, 0},
        {at(23, 10), 2, 0},
        {at(23, 20), 1, 0},          // the news ended at 23:15, by the hour
        {at(23, 30), 0, 0},          // both over: never again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        int due = 0;
        for (const ReminderAlarm& a : alarms())
            due += alarmDue(a, c.now);
        EXPECT_EQ(due, c.due);
        EXPECT_DOUBLE_EQ(nextAlarmTime(alarms(), c.now), c.next);
    }
}

TEST_F(Alarm, ClaimMarksAcknowledgedAndKeepsOtherEventsByteForByte)
{
    const QByteArray other = "BEGIN:VEVENT\r\nUID:mine@example.org\r\nDTSTAMP:20261201T000000Z\r\n"
                             "DTSTART:20261216T205900\r\nSUMMARY:Позвонить маме\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                             "DESCRIPTION:x\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    writeWholeFile(calendarPath(), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n" + other + "END:VCALENDAR\r\n");
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    std::vector<ReminderAlarm> claimed;
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(20, 58), claimed), ClaimResult::Nothing);
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(20, 59), claimed), ClaimResult::Claimed);
    ASSERT_EQ(claimed.size(), 1u) << "the user's own event is not ours to raise";
    EXPECT_EQ(claimed[0].subject, kFilm);
    const QByteArray written = readWholeFile(calendarPath());
    EXPECT_TRUE(written.contains(other));
    EXPECT_TRUE(written.contains("ACKNOWLEDGED:"));
    EXPECT_TRUE(alarms()[0].acknowledged);
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(21, 0), claimed), ClaimResult::Nothing);
    EXPECT_EQ(readWholeFile(calendarPath()), written);

    // A damaged calendar raises nothing and stays as it is.
    const QByteArray damaged = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n";
    writeWholeFile(calendarPath(), damaged);
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(20, 59), claimed), ClaimResult::Damaged);
    EXPECT_EQ(readWholeFile(calendarPath()), damaged);
}

TEST_F(Alarm, ProgramRaisesAReminderOnceFromItsClock)
{
    ASSERT_TRUE(server().ready());
    startProgram();
    // Set with a tap two minutes ahead, lead time 1.
    TvData& tv = *window_->tvData();
    showChannel(tv, 1);
    showDay(tv, 2);
    buildTvList(tv, 1, 2);
    CustomListBox& list = *tvListViewOf(tv)->listWindow;
    int film = -1;
    for (int i = 0; i < list.getCount(); ++i) {
        if (compareTimes(reinterpret_cast<Programme*>(list.getItemData(i))->start, at(21, 0)) == 0)
            film = i;
    }
    ASSERT_GE(film, 0);
    list.viewport()->repaint();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.findItem(film)->rect.top + 6));
    ASSERT_EQ(alarms().size(), 1u);

    tickAt(at(20, 58, 59));
    EXPECT_TRUE(server().shown().isEmpty());
    tickAt(at(20, 59));
    ASSERT_TRUE(server().waitFor(1));
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    tickAt(at(20, 59, 30));
    EXPECT_EQ(server().shown().size(), 1);

    // A restart does not raise it again.
    window_.reset();
    startProgram();
    tickAt(at(21, 1));
    EXPECT_EQ(server().shown().size(), 1);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
}

TEST_F(Alarm, ProgramShowsItsOwnMessageWithoutANotificationService)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    pinned = at(21, 5);  // missed while the program was closed
    startProgram();
    EXPECT_EQ(alarms().size(), 1u) << "the load's scan keeps it for its alarm";
    tickAt(at(21, 5, 1));
    ASSERT_EQ(messages_.size(), 1) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(messages_[0], QStringLiteral("Сообщение: «Летний ветер». Мелодрама.\n\nКанал Один\n21:00 - 23:30\n"
                                           "Передача уже началась."));
    tickAt(at(21, 6));
    EXPECT_EQ(messages_.size(), 1);
}

TEST_F(Alarm, WatcherRaisesOnceAndNotAgainAfterARestart)
{
    ASSERT_TRUE(server().ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    QProcess& first = startWatcher("2026-12-16T20:58:57");
    ASSERT_TRUE(server().waitFor(1)) << first.readAllStandardError().toStdString();
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    EXPECT_TRUE(alarms()[0].acknowledged);
    EXPECT_EQ(stopWatcher(first), 0) << "SIGTERM ends it cleanly";

    QProcess& second = startWatcher("2026-12-16T20:59:30");
    QTest::qWait(2000);
    EXPECT_EQ(server().shown().size(), 1);
    EXPECT_EQ(stopWatcher(second), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
}

TEST_F(Alarm, WatcherKeepsAnAlarmForANotificationServiceThatStartsLater)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    QProcess& watcher = startWatcher("2026-12-16T20:59:10");
    QTest::qWait(1500);
    EXPECT_FALSE(alarms()[0].acknowledged) << "nothing could show it yet";
    ASSERT_TRUE(server().ready());
    ASSERT_TRUE(server().waitFor(1));
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    EXPECT_EQ(stopWatcher(watcher), 0);
}

TEST_F(Alarm, WatcherSeesANewReminderAndNeverARemovedOne)
{
    ASSERT_TRUE(server().ready());
    QProcess& watcher = startWatcher("2026-12-16T20:58:56");
    QTest::qWait(500);
    // Set while the watcher sleeps with nothing to wait for.
    addReminder(kNews, at(21, 0), at(22, 15), 1);
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    int code = -1;
    EXPECT_EQ(orbpack({QStringLiteral("reminders")}, &code),
              "2026-12-16 21:00\t1\tКультура\t«Тайны Байкала»\tpending\n"
              "2026-12-16 21:00\t1\tКанал Один\t«Летний ветер». Мелодрама.\tpending\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(orbpack({QStringLiteral("reminders"), QStringLiteral("--remove"), QStringLiteral("1")}, &code), "");
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(server().waitFor(1));
    QTest::qWait(1500);
    ASSERT_EQ(server().shown().size(), 1);
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    EXPECT_EQ(orbpack({QStringLiteral("reminders")}),
              "2026-12-16 21:00\t1\tКанал Один\t«Летний ветер». Мелодрама.\tdelivered\n");
    EXPECT_EQ(stopWatcher(watcher), 0);

    EXPECT_EQ(orbpack({QStringLiteral("reminders"), QStringLiteral("--remove"), QStringLiteral("2")}, &code),
              "orbpack: reminders: there is no reminder 2 (1 set)\n");
    EXPECT_EQ(code, 1);
}

TEST_F(Alarm, TwoWatchersAndTheProgramRaiseItOnce)
{
    ASSERT_TRUE(server().ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    startProgram();
    pinned = at(20, 58, 58);
    startWatcher("2026-12-16T20:58:58");
    startWatcher("2026-12-16T20:58:58");
    QTest::qWait(500);
    pinned = at(20, 59);
    ASSERT_TRUE(server().waitFor(1));
    QTest::qWait(3000);
    EXPECT_EQ(server().shown().size(), 1);
}

TEST_F(Alarm, OpenOnTheWatchersNotificationShowsTheProgrammeInTheProgram)
{
    ASSERT_TRUE(server().ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    startProgram();
    pinned = at(20, 58);  // the program's clock: not yet due for it
    startWatcher("2026-12-16T20:59:00");
    ASSERT_TRUE(server().waitFor(1));
    const int id = server().shown()[0][QStringLiteral("id")].toInt();
    QDBusMessage click = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("Invoke"));
    click << uint(id) << QStringLiteral("open");
    QDBusConnection::sessionBus().call(click);
    TvData& tv = *window_->tvData();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        CustomListBox* list = tvListViewOf(tv)->listWindow;
        const int sel = list ? list->getCurSel() : -1;
        return sel >= 0 && compareTimes(reinterpret_cast<Programme*>(list->getItemData(sel))->start, at(21, 0)) == 0;
    }, 10000));
    HeaderBar* bar = headerBarOf(tv);
    EXPECT_EQ(bar->selectedChannel, 1);
    EXPECT_EQ(bar->selectedDay, 2);
}

TEST_F(Alarm, LargeCalendarIsReadAfterTheFirstPaint)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    QByteArray text = readWholeFile(calendarPath());
    QByteArray notes = "BEGIN:VTODO\r\nUID:notes@example.org\r\nDTSTAMP:20261201T000000Z\r\n";
    for (int i = 0; i < 6000; ++i)
        notes += "X-NOTE:" + QByteArray(60, 'n') + "\r\n";
    notes += "END:VTODO\r\n";
    text.insert(text.indexOf("BEGIN:VEVENT"), notes);
    writeWholeFile(calendarPath(), text);

    SettingsFile file;
    loadSettings(file, true);
    window_ = std::make_unique<MainWindow>(QSize(480, 640));
    auto marked = [&] {
        int n = 0;
        for (const Programme& p : window_->tvData()->programmes)
            n += p.reminder;
        return n;
    };
    EXPECT_EQ(marked(), 0) << "the window is made without reading the calendar";
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked() == 1; }, 10000));
    EXPECT_EQ(readWholeFile(calendarPath()), text);
}

TEST_F(Alarm, WatcherWithoutASessionBusSaysSoOnce)
{
    QProcess p;
    QProcessEnvironment env = toolEnvironment("2026-12-16T20:58");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("nobus")));
    p.setProcessEnvironment(env);
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(err.count("session bus"), 1) << err.toStdString();
}

TEST_F(Alarm, ProgramStartsTheInstalledWatcherWhenNoneRuns)
{
    // The user's autostart folder holds the entry: installed.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + QStringLiteral("/autostart"));
    const QString entry = config + QStringLiteral("/autostart/orbiscope-reminders.desktop");
    writeWholeFile(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=orbpack remind --watch\n");
    qputenv("ORBISCOPE_HOME", home_.path().toLocal8Bit());
    startProgram();
    const QString name = folderBusName(QStringLiteral("org.orbiscope.Reminders"), home_.path());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); }, 10000));
    // Leaves with the bus's test: stop it through its name's owner.
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    if (pid)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    qunsetenv("ORBISCOPE_HOME");

    // Switched off by the user: none is started.
    writeWholeFile(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=orbpack remind --watch\nHidden=true\n");
    EXPECT_TRUE(installedWatcherEntry().isEmpty());
}

}  // namespace
