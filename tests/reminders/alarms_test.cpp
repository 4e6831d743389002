/*
 * Exercises reminder alarms end to end: the calendar the program writes, the rules for when an
 * alarm is due and when the next one falls, claiming an alarm so it is raised once, the texts
 * shown, and delivery by the main window and by orbpack remind with and without --watch. The Alarm
 * fixture gives each test a scratch home with a channel listing and settings, a private D-Bus
 * session bus, a program clock that reads the global pinned, and a message sink that records the
 * program's own messages. Notifications go to a NotifyServer started on demand, whose shown() list
 * the tests count. orbpack runs as a child process, with its home set by ORBISCOPE_HOME and its
 * clock by ORBISCOPE_NOW.
 */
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
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>

namespace {

// The program's clock during a test. SetUp installs a clock that returns this value, so assigning
// to it moves the program's time without waiting.
double pinned = 0;

// Builds an OLE date, a double counting days, on the single day the scenarios use. For example,
// at(20, 59) is the alarm moment of a 21:00 programme with a one-minute lead.
double at(int hour, int minute, int second = 0)
{
    return oleDateFromParts(2026, 12, 16, hour, minute, second);
}

// Subjects as the program stores them: the title, then the channel after the last number sign.
// kFilm and kNews are on different channels.
const QString kFilm = QStringLiteral("«Летний ветер». Мелодрама. #Канал Один");
const QString kNews = QStringLiteral("«Тайны Байкала» #Культура");
const QString kLater = QStringLiteral("Ночной эфир #Канал Один");

class Alarm : public ::testing::Test {
protected:
    // Skips rather than fails when no private bus could be started, since watchers and
    // notifications need one. It writes the channel listing and a settings file before any program
    // code reads them. It then routes the program's own messages into messages_ as "caption: text"
    // and pins the clock at 20:58.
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
    // Watchers are ended first so none is left running against the scratch home. Then the window
    // goes, and after it the real clock and the earlier message sink return; the recording sink
    // refers to this fixture.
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
    // Created on first use only. Tests that never call it run with no notification service on the
    // bus, which is how they reach the fallback paths.
    NotifyServer& server()
    {
        if (!server_)
            server_ = std::make_unique<NotifyServer>(home_.file(QStringLiteral("shown.jsonl")));
        return *server_;
    }
    // Adds one appointment through CalendarStore, as the program would, in category ORB with a
    // lead in minutes. A failed open, create or save is recorded as a fatal failure.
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
    // Reads the alarms back from the calendar file on each call, so the result reflects whatever a
    // watcher or the program has written since.
    std::vector<ReminderAlarm> alarms()
    {
        std::vector<ReminderAlarm> all;
        EXPECT_TRUE(readReminderAlarms(calendarPath(), all));
        return all;
    }
    // Environment for orbpack children: the scratch home, a clock fixed by ORBISCOPE_NOW, and the
    // private bus as the session bus.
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
    // Ends a watcher that still runs; its exit status either way.
    int stopWatcher(QProcess& p)
    {
        // SIGTERM is sent directly, and the tests then expect exit code 0 from a clean shutdown. A
        // crash returns -1, so it cannot pass as 0.
        if (p.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            EXPECT_TRUE(p.waitForFinished(10000));
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Runs orbpack to its end with a clock at 20:58 unless now is given. stdout and stderr come
    // back joined, so a test compares the whole output as one string; code receives -1 for a
    // crash.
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
    // Loads settings from the scratch home and shows the main window, waiting until it is exposed.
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
    // Checks the film's notification as the service recorded it. The summary lacks the channel,
    // and the body holds the channel, the times and the line saying when. Urgency is 1, and the
    // one action is "open", labelled Открыть.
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
    // Every watcher started through startWatcher, kept so TearDown can end any that still runs.
    std::vector<std::unique_ptr<QProcess>> watchers_;
    // Destroyed in TearDown before the real clock is restored.
    std::unique_ptr<MainWindow> window_;
};

TEST(AlarmTexts, SayHowLongToTheStartOrThatItHasBegun)
{
    ReminderAlarm a;
    a.subject = QStringLiteral("Шоу #5. Финал #Матч ТВ");  // a number sign in the text too
    a.start = at(21, 0);
    a.end = at(22, 45);
    // The programme starts at 21:00, and the table checks the Russian minute forms: 1 and 21 take
    // one form, 2 another, and 5 and 11 a third. It also checks seconds: 80 s before the start
    // reads as 1 minute and 100 s as 2, so the count is rounded to the nearest minute. From the
    // start on, the text says the programme has begun.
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
        // Only the last number sign splits off the channel, so "#5" stays in the summary.
        EXPECT_EQ(t.summary, QStringLiteral("Шоу #5. Финал"));
        EXPECT_EQ(t.body, QStringLiteral("Матч ТВ\n21:00 - 22:45\n") + QString::fromUtf8(c.when));
    }
}

TEST_F(Alarm, DueOnceAtItsTimeAndOnlyWhileTheProgrammeRuns)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    addReminder(kNews, at(22, 15), at(22, 15), 10);  // no next programme: an hour
    // The film is due from 20:59 (21:00 less 1 minute) until it ends at 23:30. The news starts at
    // 22:15 with lead 10, so it is due from 22:05; with its end equal to its start it counts as
    // running an hour, to 23:15. So at 20:58 nothing is due and the next alarm is 20:59. At 21:30
    // only the film is due and the next alarm is 22:05. From 22:05 both are due and none lies
    // ahead, so next is 0. At 23:20 only the film still runs.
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
    // The user's own event has no ORB category. Its alarm falls due at 20:58 (DTSTART 20:59 with a
    // one-minute trigger), yet claiming at 20:58 gives Nothing.
    writeWholeFile(calendarPath(), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n" + other + "END:VCALENDAR\r\n");
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    std::vector<ReminderAlarm> claimed;
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(20, 58), claimed), ClaimResult::Nothing);
    // At 20:59 the film's alarm is due: it is returned in claimed and marked acknowledged in the
    // file.
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(20, 59), claimed), ClaimResult::Claimed);
    ASSERT_EQ(claimed.size(), 1u) << "the user's own event is not ours to raise";
    EXPECT_EQ(claimed[0].subject, kFilm);
    const QByteArray written = readWholeFile(calendarPath());
    // The other event must survive the rewrite exactly as written, CRLF line ends included.
    EXPECT_TRUE(written.contains(other));
    EXPECT_TRUE(written.contains("ACKNOWLEDGED:"));
    EXPECT_TRUE(alarms()[0].acknowledged);
    // Already acknowledged, so a later claim finds nothing and must leave the file byte for byte
    // unchanged.
    EXPECT_EQ(claimDueAlarms(calendarPath(), at(21, 0), claimed), ClaimResult::Nothing);
    EXPECT_EQ(readWholeFile(calendarPath()), written);

    // A damaged calendar raises nothing and stays as it is.
    const QByteArray damaged = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n";
    writeWholeFile(calendarPath(), damaged);
    // The truncated calendar lacks its END lines, so the claim reports Damaged instead of
    // rewriting it.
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
    // Finds the row of the 21:00 programme on channel 1, day 2; each row carries a Programme
    // pointer as its item data.
    int film = -1;
    for (int i = 0; i < list.getCount(); ++i) {
        if (compareTimes(reinterpret_cast<Programme*>(list.getItemData(i))->start, at(21, 0)) == 0)
            film = i;
    }
    ASSERT_GE(film, 0);
    list.viewport()->repaint();
    // A left click 10 px in and 6 px below the row's top sets the reminder, after which the
    // calendar must hold exactly one alarm.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.findItem(film)->rect.top + 6));
    ASSERT_EQ(alarms().size(), 1u);

    // One second before 20:59 nothing is shown. At 20:59 the notification appears, and a tick 30 s
    // later must not repeat it.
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
    // The acknowledgement is kept in the calendar, so the new window at 21:01 raises nothing even
    // though the film still runs. An empty messages_ shows that no fallback message appeared
    // either.
    tickAt(at(21, 1));
    EXPECT_EQ(server().shown().size(), 1);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
}

TEST_F(Alarm, ProgramShowsItsOwnMessageWithoutANotificationService)
{
    // server() is never called, so there is no notification service and the program falls back to
    // its own message, which the sink records with its caption.
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    pinned = at(21, 5);  // missed while the program was closed
    startProgram();
    EXPECT_EQ(alarms().size(), 1u) << "the load's scan keeps it for its alarm";
    // The alarm is raised one tick after the start even though 20:59 was missed, because the film
    // runs until 23:30. The text says the programme has begun, and the next tick does not repeat
    // it.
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
    // The watcher's clock starts 3 s before the alarm, so it has to wait for the alarm moment.
    QProcess& first = startWatcher("2026-12-16T20:58:57");
    ASSERT_TRUE(server().waitFor(1)) << first.readAllStandardError().toStdString();
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    EXPECT_TRUE(alarms()[0].acknowledged);
    EXPECT_EQ(stopWatcher(first), 0) << "SIGTERM ends it cleanly";

    // The second watcher starts after the alarm moment but finds the alarm acknowledged. Within 2
    // s it must show nothing and write nothing to stderr.
    QProcess& second = startWatcher("2026-12-16T20:59:30");
    QTest::qWait(2000);
    EXPECT_EQ(server().shown().size(), 1);
    EXPECT_EQ(stopWatcher(second), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
}

TEST_F(Alarm, WatcherKeepsAnAlarmForANotificationServiceThatStartsLater)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    // No notification service yet, so the watcher cannot deliver. It must keep the alarm
    // unacknowledged and deliver it once the service appears.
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
    addReminder(kLater, at(23, 30), at(23, 59), 0);  // keeps the watcher until then
    QProcess& watcher = startWatcher("2026-12-16T20:58:56");
    QTest::qWait(500);
    // Set while the watcher sleeps until a later alarm.
    addReminder(kNews, at(21, 0), at(22, 15), 1);
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    int code = -1;
    // orbpack reminders prints one tab-separated line per reminder: start, lead minutes, channel,
    // title and state. The 23:30 one comes first, as it was added first.
    EXPECT_EQ(orbpack({QStringLiteral("reminders")}, &code),
              "2026-12-16 23:30\t0\tКанал Один\tНочной эфир\tpending\n"
              "2026-12-16 21:00\t1\tКультура\t«Тайны Байкала»\tpending\n"
              "2026-12-16 21:00\t1\tКанал Один\t«Летний ветер». Мелодрама.\tpending\n");
    EXPECT_EQ(code, 0);
    // Numbers count from 1 in that listing, so 2 removes the news; the removal prints nothing.
    EXPECT_EQ(orbpack({QStringLiteral("reminders"), QStringLiteral("--remove"), QStringLiteral("2")}, &code), "");
    EXPECT_EQ(code, 0);
    // Only the film must be shown. The extra 1.5 s gives time for a wrongly kept news alarm, due
    // at the same moment, to appear as well.
    ASSERT_TRUE(server().waitFor(1));
    QTest::qWait(1500);
    ASSERT_EQ(server().shown().size(), 1);
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    // The film is now delivered, and the 23:30 reminder is still pending.
    EXPECT_EQ(orbpack({QStringLiteral("reminders")}),
              "2026-12-16 23:30\t0\tКанал Один\tНочной эфир\tpending\n"
              "2026-12-16 21:00\t1\tКанал Один\t«Летний ветер». Мелодрама.\tdelivered\n");
    EXPECT_EQ(stopWatcher(watcher), 0);

    // With two reminders left, 3 is out of range: the message names the count and the exit code is
    // 1.
    EXPECT_EQ(orbpack({QStringLiteral("reminders"), QStringLiteral("--remove"), QStringLiteral("3")}, &code),
              "orbpack: reminders: there is no reminder 3 (2 set)\n");
    EXPECT_EQ(code, 1);
}

TEST_F(Alarm, TwoWatchersAndTheProgramRaiseItOnce)
{
    ASSERT_TRUE(server().ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    // The program and two watchers share one calendar, all start at 20:58:58 and all reach 20:59.
    // The 3 s after the first notification give any second raise time to show.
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
    // Invokes the notification's "open" action on the bus, as a service does when the user clicks
    // it. The program's window must then select the 21:00 programme on channel 1, day 2.
    QDBusMessage click = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("Invoke"));
    click << uint(id) << QStringLiteral("open");
    QDBusConnection::sessionBus().call(click);
    TvData& tv = *window_->tvData();
    // Polls, since the action reaches the window through the bus; the check tolerates a missing
    // listWindow.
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
    // About 414 KB of notes, 6000 lines of 69 bytes each (7 for the key, 60 of text, 2 for CRLF),
    // is inserted ahead of the event.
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
    // After the window is shown, the single reminder mark must appear within 10 s, and reading for
    // marks must leave the file byte for byte as it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked() == 1; }, 10000));
    EXPECT_EQ(readWholeFile(calendarPath()), text);
}

TEST_F(Alarm, WatcherWithoutASessionBusSaysSoOnce)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);  // something to wait for
    QProcess p;
    QProcessEnvironment env = toolEnvironment("2026-12-16T20:58");
    // The bus address names a socket that does not exist in the scratch home. The watcher must
    // exit with code 1 and mention the session bus exactly once.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home_.file(QStringLiteral("nobus")));
    p.setProcessEnvironment(env);
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(err.count("session bus"), 1) << err.toStdString();
}

// The program starts the watcher when a reminder waits and the entry is on;
// the watcher runs on the system's clock, never on the program's pinned one.
TEST_F(Alarm, ProgramStartsTheInstalledWatcherWhenAReminderWaits)
{
    // The user's autostart folder holds the entry: installed.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + QStringLiteral("/autostart"));
    const QString entry = config + QStringLiteral("/autostart/orbiscope-reminders.desktop");
    writeWholeFile(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=orbpack remind --watch\n");
    // Set in this process, so the program and any watcher it launches see the scratch home.
    // ORBISCOPE_NOW is set too, yet the watcher's own environment must not carry it.
    qputenv("ORBISCOPE_HOME", home_.path().toLocal8Bit());
    qputenv("ORBISCOPE_NOW", "2026-12-16T20:58");
    // Removes the three variables however the test ends, so later tests see the real environment.
    const auto restore = qScopeGuard([] {
        qunsetenv("ORBISCOPE_HOME");
        qunsetenv("ORBISCOPE_NOW");
        qunsetenv("ORBISCOPE_EXIT_AFTER_PAINT");
    });
    // The watcher's bus name depends on the home folder; its registration on the bus is how the
    // test tells that a watcher runs.
    const QString name = folderBusName(QStringLiteral("org.orbiscope.Reminders"), home_.path());
    auto registered = [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); };

    // No calendar yet: startReminderWatcher must start nothing and must not create the calendar
    // file either.
    startReminderWatcher();
    QTest::qWait(1500);
    EXPECT_FALSE(registered()) << "no reminder waits: no watcher";
    EXPECT_FALSE(QFileInfo::exists(calendarPath()));

    // Far ahead of the real clock too: the watcher has something to wait for.
    addReminder(kFilm, oleDateFromParts(2030, 1, 1, 21, 0), oleDateFromParts(2030, 1, 1, 23, 0), 1);
    startReminderWatcher();
    ASSERT_TRUE(QTest::qWaitFor(registered, 10000));
    // The watcher's environment, read from /proc, must hold the home but not the pinned clock.
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    ASSERT_NE(pid, 0u);
    const QByteArray environ = readWholeFile(QStringLiteral("/proc/%1/environ").arg(pid));
    EXPECT_TRUE(environ.contains("ORBISCOPE_HOME="));
    EXPECT_FALSE(environ.contains("ORBISCOPE_NOW=")) << "the watcher keeps the system's clock";
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !registered(); }, 10000));

    // A timing run never starts one; a normal start does after its first paint.
    qputenv("ORBISCOPE_EXIT_AFTER_PAINT", "1");
    startReminderWatcherAfterFirstPaint();
    startProgram();
    QTest::qWait(1500);
    EXPECT_FALSE(registered());
    qunsetenv("ORBISCOPE_EXIT_AFTER_PAINT");
    window_.reset();
    startReminderWatcherAfterFirstPaint();
    SettingsFile file;
    loadSettings(file, true);
    window_ = std::make_unique<MainWindow>(QSize(480, 640));
    // Set after the load's scan, which drops reminders of programmes not in the data.
    addReminder(kFilm, oleDateFromParts(2030, 1, 1, 21, 0), oleDateFromParts(2030, 1, 1, 23, 0), 1);
    EXPECT_FALSE(registered()) << "not before the first paint";
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor(registered, 10000));
    // The watcher left running is ended so that it does not outlive the test.
    if (const uint again = QDBusConnection::sessionBus().interface()->servicePid(name))
        ::kill(static_cast<pid_t>(again), SIGTERM);
}

// Both ways of switching an autostart entry off, as the user's copy says.
TEST_F(Alarm, WatcherHonoursTheUsersSwitchOff)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + QStringLiteral("/autostart"));
    const QString entry = config + QStringLiteral("/autostart/orbiscope-reminders.desktop");
    // Each case appends lines to the entry. Hidden=true or X-GNOME-Autostart-enabled=false in the
    // Desktop Entry group switch it off, even with spaces around =. The same key under another
    // group does not.
    struct Case {
        const char* extra;
        bool off;
    } cases[] = {
        {"", false},
        {"X-GNOME-Autostart-enabled=true\n", false},
        {"Hidden=true\n", true},
        {"X-GNOME-Autostart-enabled=false\n", true},
        {"X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled = false\n", true},
        {"[Desktop Action x]\nHidden=true\n", false},  // not the entry's own key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        writeWholeFile(entry, QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=orbpack remind --watch\n")
                                  + c.extra);
        // installedWatcherEntry gives an empty result for an entry that is switched off.
        EXPECT_EQ(installedWatcherEntry().isEmpty(), c.off);
        QProcess& watcher = startWatcher("2026-12-16T20:58");
        // A switched-off watcher leaves with code 0 and says so on stderr; otherwise it keeps
        // waiting for the 20:59 alarm.
        if (c.off) {
            ASSERT_TRUE(watcher.waitForFinished(10000));
            EXPECT_EQ(watcher.exitCode(), 0);
            EXPECT_TRUE(watcher.readAllStandardError().contains("switched off"));
        } else {
            EXPECT_FALSE(watcher.waitForFinished(1500)) << "it waits for the alarm";
            EXPECT_EQ(stopWatcher(watcher), 0);
        }
    }
}

TEST_F(Alarm, WatcherRunsOnlyWhileNeededAndOncePerFolder)
{
    // A user who never used the program: nothing is made.
    {
        QProcessEnvironment env = toolEnvironment("2026-12-16T20:58");
        // A home folder that does not exist: the watcher exits 0 and must not create even the
        // parent folder.
        const QString none = home_.file(QStringLiteral("never/orbiscope/"));
        env.insert(QStringLiteral("ORBISCOPE_HOME"), none);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(home_.file(QStringLiteral("never"))));
    }
    // No reminder, or none left to deliver: it leaves at once, making nothing.
    const QStringList before = QDir(home_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    {
        // The folder's contents, hidden entries included, are taken before this watcher runs to
        // show that it creates nothing.
        QProcess& p = startWatcher("2026-12-16T20:58");
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(QDir(home_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    {
        // The film ended at 23:30 the evening before, so nothing remains to deliver and the
        // watcher exits with 0.
        QProcess& p = startWatcher("2026-12-17T08:00");  // its programme is over
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    // One watcher per folder: a second one leaves, the first one stays.
    QProcess& first = startWatcher("2026-12-16T20:58");
    // The pause gives the first watcher time to start before the second one does.
    QTest::qWait(1000);
    QProcess& second = startWatcher("2026-12-16T20:58");
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(stopWatcher(first), 0);
}

TEST_F(Alarm, WatcherLeavesOnceTheLastAlarmWasShownAndClosed)
{
    ASSERT_TRUE(server().ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    QProcess& watcher = startWatcher("2026-12-16T20:58:58");
    ASSERT_TRUE(server().waitFor(1));
    EXPECT_FALSE(watcher.waitForFinished(1500)) << "its notification is open: \"Открыть\" is answered by it";
    QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("Close"));
    close << uint(server().shown()[0][QStringLiteral("id")].toInt());
    QDBusConnection::sessionBus().call(close);
    ASSERT_TRUE(watcher.waitForFinished(20000));
    EXPECT_EQ(watcher.exitCode(), 0);
    EXPECT_TRUE(watcher.readAllStandardError().isEmpty());
}

TEST_F(Alarm, WatcherLeavesWhenItsExecutableIsRemoved)
{
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    // A copy of orbpack, with orbpack-extra.so next to it, runs from a temporary folder so that
    // the test can delete the executable.
    QTemporaryDir install;
    const QString copy = install.filePath(QStringLiteral("orbpack"));
    ASSERT_TRUE(QFile::copy(buildProgramFolder() + QStringLiteral("orbpack"), copy));
    ASSERT_TRUE(QFile::copy(buildProgramFolder() + QStringLiteral("orbpack-extra.so"),
                            install.filePath(QStringLiteral("orbpack-extra.so"))));
    QProcess p;
    p.setProcessEnvironment(toolEnvironment("2026-12-16T20:58"));
    p.start(copy, {QStringLiteral("remind"), QStringLiteral("--watch")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // It must still be waiting 1.5 s in. Deleting the copy then ends it with code 0 and a note
    // containing "removed".
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::remove(copy));  // an uninstall
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("removed"));
}

// A notification counts as shown only when the service answered with an
// id; otherwise the alarm stays pending and orbpack remind says so.
TEST_F(Alarm, AnAlarmNobodySawStaysPending)
{
    // A service file in the private bus's folder makes org.freedesktop.Notifications activatable,
    // and reload makes the bus read the file.
    const QString serviceFile =
        PrivateBus::instance().serviceFolder() + QStringLiteral("/org.freedesktop.Notifications.service");
    auto activatable = [&](const QString& exec) {
        writeWholeFile(serviceFile, "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + exec.toUtf8() + "\n");
        PrivateBus::instance().reload();
    };
    // The process that owns the notification name on the bus, or 0 when nothing owns it.
    auto ownerPid = [] {
        return QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.Notifications")).value();
    };
    // notifyserver in silent mode, started by activation, so the service exists but never answers.
    const QString silent = buildProgramFolder() + QStringLiteral("notifyserver ") + home_.file(QStringLiteral("silent.jsonl"))
        + QStringLiteral(" silent");
    // Four ways a notification goes unseen: no service, a service that refuses, one that cannot be
    // started, and one that never answers.
    struct Case {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"no service", [] {}},
        {"a service that refuses", [&] { server_ = std::make_unique<NotifyServer>(home_.file(QStringLiteral("refused.jsonl")), QStringLiteral("refuse")); }},
        {"activatable, can't start", [&] { activatable(QStringLiteral("/bin/false")); }},
        {"activatable, never answers", [&] { activatable(silent); }},
    };
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        QElapsedTimer took;
        took.start();
        int code = -1;
        // At 20:59:30 the alarm is due. Each case must exit with 1, report "not shown" within 15
        // s, and leave the alarm unacknowledged.
        const QByteArray out = orbpack({QStringLiteral("remind")}, &code, "2026-12-16T20:59:30");
        EXPECT_EQ(code, 1) << out.toStdString();
        EXPECT_TRUE(out.contains("not shown")) << out.toStdString();
        EXPECT_LT(took.elapsed(), 15000) << "a bounded wait";
        EXPECT_FALSE(alarms()[0].acknowledged) << "it waits for the next chance";
        // Gone again for the next case.
        server_.reset();
        // The service file is removed and any activated owner is killed, so the next case starts
        // with no service on the bus.
        if (QFile::exists(serviceFile)) {
            QFile::remove(serviceFile);
            PrivateBus::instance().reload();
        }
        if (const uint pid = ownerPid())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ownerPid() == 0; }, 5000));
    }
    // The service back: shown, marked, and not again.
    ASSERT_TRUE(server().ready());
    int code = -1;
    // Delivered now: no output, exit code 0, and the alarm acknowledged. A run 10 s later shows
    // nothing more.
    EXPECT_EQ(orbpack({QStringLiteral("remind")}, &code, "2026-12-16T20:59:30"), "");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(server().shown().size(), 1);
    EXPECT_TRUE(alarms()[0].acknowledged);
    EXPECT_EQ(orbpack({QStringLiteral("remind")}, &code, "2026-12-16T20:59:40"), "");
    EXPECT_EQ(server().shown().size(), 1);

    // teleorb with a service that never answers shows its own message.
    server_.reset();
    // The working server is gone before the silent service is made activatable, so the silent one
    // is the only service the program can reach.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownerPid() == 0; }, 5000));
    addReminder(kNews, at(22, 15), at(22, 45), 1);
    activatable(silent);
    // 30 s after the news alarm fell due at 22:14 (22:15 with lead 1). The program must fall back
    // to its own message within 20 s and still mark the alarm acknowledged.
    pinned = at(22, 14, 30);
    startProgram();
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages_.size() == 1; }, 20000));
    EXPECT_TRUE(messages_.value(0).startsWith(QStringLiteral("Сообщение: «Тайны Байкала»")));
    EXPECT_TRUE(alarms().back().acknowledged);
    // Removes the silent service and any running instance so that later tests start without it.
    QFile::remove(serviceFile);
    PrivateBus::instance().reload();
    window_.reset();
    if (const uint pid = ownerPid())
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownerPid() == 0; }, 5000));
}

TEST_F(Alarm, WatcherKeepsARefusedAlarmAndSaysSo)
{
    server_ = std::make_unique<NotifyServer>(home_.file(QStringLiteral("refused.jsonl")), QStringLiteral("refuse"));
    ASSERT_TRUE(server_->ready());
    addReminder(kFilm, at(21, 0), at(23, 30), 1);
    QProcess& watcher = startWatcher("2026-12-16T20:59:10");
    // The watcher reports the refusal in Russian on stderr and keeps the alarm. Once the refusing
    // server is replaced by a normal one, it delivers the alarm and acknowledges it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.readAllStandardError().contains("не показано"); }, 10000));
    EXPECT_FALSE(alarms()[0].acknowledged);
    server_.reset();
    ASSERT_TRUE(server().ready());
    ASSERT_TRUE(server().waitFor(1));
    EXPECT_TRUE(alarms()[0].acknowledged);
    EXPECT_EQ(stopWatcher(watcher), 0);
}

// The watcher's timer is set to the alarm's moment on the system's clock:
// a zone whose daylight saving begins a few seconds from now must not make
// it ring an hour late.
TEST_F(Alarm, WatcherRingsAtTheRightMomentAcrossADaylightSavingChange)
{
    ASSERT_TRUE(server().ready());
    // Real time, because this watcher runs without ORBISCOPE_NOW, on the system's clock.
    const time_t now = std::time(nullptr);
    tm change{};
    // The POSIX TZ rule below sets XST at UTC+0 and XDT one hour ahead. XDT begins at the UTC
    // moment changeAt, with the day of year counted from 0 as tm_yday is, and ends two days later
    // at midnight. The modulo keeps that end day in range near the year's end.
    const time_t changeAt = now + 4;
    gmtime_r(&changeAt, &change);
    // Standard time is UTC, summer time an hour ahead from changeAt on.
    const QByteArray zone = QStringLiteral("XST0XDT,%1/%2:%3:%4,%5/0")
                                .arg(change.tm_yday)
                                .arg(change.tm_hour, 2, 10, QLatin1Char('0'))
                                .arg(change.tm_min, 2, 10, QLatin1Char('0'))
                                .arg(change.tm_sec, 2, 10, QLatin1Char('0'))
                                .arg((change.tm_yday + 2) % 365)
                                .toLatin1();
    // The alarm rings 12 s from now, 8 s after summer time begins. For example, with now at
    // 10:00:00 UTC, the change comes at 10:00:04 and the ring at 10:00:12 UTC, shown as 11:00:12.
    // A timer set from the wall-clock gap measured at 10:00:00 would wait an hour too long.
    const time_t ringAt = now + 12;
    const time_t shownAs = ringAt + 3600;  // the summer time of that moment
    tm local{};
    gmtime_r(&shownAs, &local);
    // gmtime of shownAs equals the local time of ringAt in this zone, and lead 0 makes the alarm
    // moment the start itself.
    const double start = oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                          local.tm_min, local.tm_sec);
    addReminder(kFilm, start, start + 1.0 / 24, 0);

    // toolEnvironment without its clock, and TZ set for the child only, so this test process keeps
    // its own zone.
    QProcessEnvironment env = toolEnvironment("");
    env.remove(QStringLiteral("ORBISCOPE_NOW"));
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    watchers_.push_back(std::make_unique<QProcess>());
    QProcess& watcher = *watchers_.back();
    watcher.setProcessEnvironment(env);
    watcher.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")});
    ASSERT_TRUE(watcher.waitForStarted(5000));
    // Waits up to 40 s: a watcher ringing an hour late fails here, and one ringing early fails the
    // next check.
    ASSERT_TRUE(server().waitFor(1, 40000)) << watcher.readAllStandardError().toStdString();
    EXPECT_GE(std::time(nullptr), ringAt - 1) << "not before its time either";
    EXPECT_EQ(stopWatcher(watcher), 0);
}

TEST(AlarmMoment, FollowsTheZonesRulesAcrossDaylightSavingDays)
{
    const QByteArray old = qgetenv("TZ");
    // tzset makes the C library pick up the new TZ before any conversion.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // On the March day, 01:59 and 03:03 are only 240 s apart in real time. On the October day,
    // 01:30 and 04:00 are 12600 s apart, 3.5 h for 2.5 h of wall clock, because an hour repeats.
    struct Case {
        double local;
        time_t utc;
    } cases[] = {
        {oleDateFromParts(2027, 3, 28, 1, 59), 1806195540},   // 00:59 UTC, winter time
        {oleDateFromParts(2027, 3, 28, 3, 3), 1806195780},    // 01:03 UTC: four minutes later
        {oleDateFromParts(2027, 10, 31, 1, 30), 1824939000},  // summer time, 23:30 UTC the day before
        {oleDateFromParts(2027, 10, 31, 4, 0), 1824951600},   // winter time again, 03:00 UTC
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemTimeAt(c.local).tv_sec, c.utc);

    // The program's clock set days away from the system's (a pinned or
    // jumped clock): an alarm 90 s ahead of it is 90 s ahead of the system's.
    qputenv("TZ", "UTC");
    tzset();
    // A program clock far from the real date: systemTimeAt must carry over only the 90 s between
    // the program's now and the target, within a second either way.
    const double program = oleDateFromParts(2031, 5, 4, 12, 0);
    setClockForTesting([program] { return program; });
    const time_t expected = std::time(nullptr) + 90;
    const time_t got = systemTimeAt(program + 90 * kOleSecond).tv_sec;
    setClockForTesting({});
    EXPECT_GE(got, expected - 1);
    EXPECT_LE(got, expected + 1);
    // TZ is put back as it was, or unset if it was not set, so later tests keep the process's
    // zone.
    if (old.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", old);
    tzset();
}

TEST_F(Alarm, WatcherFollowsACalendarThatIsALink)
{
    ASSERT_TRUE(server().ready());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("mine.ics"));
    {
        // The real calendar lives in another temporary folder, with one reminder at 23:30 that
        // keeps the watcher waiting; calendar.ics in the home is a symlink to it.
        CalendarStore store(target);
        ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
        AppointmentFields f;
        f.subject = kLater;
        f.categories = QStringLiteral("ORB");
        f.start = at(23, 30);
        f.end = at(23, 59);
        ASSERT_TRUE(store.create(f));
        ASSERT_TRUE(store.save());
    }
    ASSERT_TRUE(QFile::link(target, calendarPath()));
    QProcess& watcher = startWatcher("2026-12-16T20:58:56");
    QTest::qWait(1000);
    {
        // Changed where it lies: the program folder sees no event.
        CalendarStore store(target);
        ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
        AppointmentFields f;
        f.subject = kFilm;
        f.categories = QStringLiteral("ORB");
        f.start = at(21, 0);
        f.end = at(23, 30);
        f.leadMinutes = 1;
        ASSERT_TRUE(store.create(f));
        ASSERT_TRUE(store.save());
    }
    // The watcher must notice the change made through the target and deliver the film.
    // calendar.ics must still be a link afterwards.
    ASSERT_TRUE(server().waitFor(1)) << watcher.readAllStandardError().toStdString();
    expectFilmNotification(server().shown()[0], "Начало через 1 минуту.");
    EXPECT_TRUE(QFileInfo(calendarPath()).isSymLink()) << "still the link";
    EXPECT_EQ(stopWatcher(watcher), 0);
}

// Texts from the calendar never carry terminal or reordering controls, and
// an event without a usable start never rings.
TEST_F(Alarm, ControlBytesAndStartsOutOfRangeNeverReachTheUser)
{
    ASSERT_TRUE(server().ready());
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n";
    // Builds one event in the ORB category with a one-minute alarm; start is a whole DTSTART line,
    // or empty for an event without one.
    auto event = [](const char* uid, const QByteArray& summary, const char* start) {
        return "BEGIN:VEVENT\r\nUID:" + QByteArray(uid) + "\r\nDTSTAMP:20261201T000000Z\r\n" + QByteArray(start)
            + "DTEND:20261216T230000\r\nSUMMARY:" + summary + "\r\nCATEGORIES:ORB\r\nBEGIN:VALARM\r\n"
              "ACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    // A summary that mixes control bytes and escape sequences with the title and channel; the
    // expected listing and notification below show what remains of it.
    const QByteArray evil = "\x07Звонок \x1b[31mКрасный\xe2\x80\xae" "текст\xc2\x9b #Канал\x1b]0;x\x07 Один";
    writeWholeFile(calendarPath(), head + event("nostart", "Без начала #Канал Один", "")
                                       + event("old", "Старое #Канал Один", "DTSTART:16010101T000000\r\n")
                                       + event("evil", evil, "DTSTART:20261216T210000\r\n") + "END:VCALENDAR\r\n");
    // Three events give one alarm: neither the event without a start nor the one in 1601 produces
    // one.
    ASSERT_EQ(alarms().size(), 1u) << "only the one with a start rings";
    int code = -1;
    const QByteArray listed = orbpack({QStringLiteral("reminders")}, &code);
    EXPECT_EQ(code, 0);
    // The listing still shows all three, with "-" for the missing start, the 1601 date as written,
    // and the control bytes gone from the texts.
    EXPECT_EQ(listed, "-\t1\tКанал Один\tБез начала\tpending\n"
                      "1601-01-01 00:00\t1\tКанал Один\tСтарое\tpending\n"
                      "2026-12-16 21:00\t1\tКанал]0;x Один\tЗвонок [31mКрасныйтекст\tpending\n");
    // Only the last event is due at 20:59:30, and its summary and channel reach the notification
    // stripped the same way.
    EXPECT_EQ(orbpack({QStringLiteral("remind")}, &code, "2026-12-16T20:59:30"), "");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(server().shown().size(), 1);
    EXPECT_EQ(server().shown()[0][QStringLiteral("summary")].toString(), QStringLiteral("Звонок [31mКрасныйтекст"));
    EXPECT_TRUE(server().shown()[0][QStringLiteral("body")].toString().startsWith(QStringLiteral("Канал]0;x Один\n")));
    // shownText drops the invisible formatting characters in this string and turns the tab and the
    // newline into spaces.
    EXPECT_EQ(shownText(QStringLiteral("a\u202Db\u2066c\u200Fd\u061Ce\tf\ng\u0085h")), QStringLiteral("abcde f gh"));
}

}  // namespace
