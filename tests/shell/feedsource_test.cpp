// The user's feeds as the program's source: "Загрузить данные" from a feed
// served on 127.0.0.1, the channel chooser driven by keys, the kept copy
// imported again, conditional requests, failures and cancels that keep the
// old listing byte for byte, and the background refresh by age.
#include "../dialogs/dialogtestsupport.h"
#include "../tools/bigfeed.h"
#include "../tools/feedserver.h"
#include "../tools/toolrun.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "dialogs/channelchooser.h"
#include "dialogs/settingssheet.h"
#include "dialogs/sourcepage.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "settings/settingsfile.h"
#include "shell/feedrefresh.h"
#include "shell/feedsource.h"
#include "shell/mainwindow.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"
#include "update/feeddialog.h"
#include "update/protocol.h"
#include "update/sourcesettings.h"

#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Read by the captureless test clock set in the fixture; it has to be a global because the lambda
// passed to setClockForTesting captures nothing.
double pinned = 0;

// Builds a demo listing of `days` days from `from`, packed the way the tests write it to
// chanels.dat. That gives a valid old file that a failed or cancelled update has to leave
// untouched.
QByteArray demoListing(QDate from, int days)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(from, days), payload, nullptr);
    return packContainer(payload);
}

// Lists channel names in file order by running the tool's dump on `path` and taking the fourth tab
// field of each line whose first field is "channel". Lines with any other first field are skipped.
QStringList channelsOf(const QString& path)
{
    QStringList names;
    for (const QString& line : QString::fromUtf8(orbpack({u"dump"_s, path}).out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f[0] == "channel"_L1)
            names << f[3];
    }
    return names;
}

// Each test gets a scratch home with an ORBBase folder, and messages meant for the user collect in
// messages_. The clock is pinned to one fixed moment. Settings are loaded before any page or
// window reads them.
class FeedSource : public ::testing::Test {
protected:
    FeedSource() : home_(true)
    {
        // ORBBase is made up front so that data() and the kept feed copy always have a folder to
        // land in.
        QDir().mkpath(home_.file(u"ORBBase"_s));
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        // Setting the global before installing the clock means the clock never returns the zero it
        // starts with.
        pinned = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned; });
        SettingsFile file;
        loadSettings(file, true);
    }
    // The window goes first, while the test clock and the message sink are still in place. Only
    // after that are the clock and the previous sink restored, so later suites see neither.
    ~FeedSource() override
    {
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    QString data(const QString& name) const { return home_.file(u"ORBBase/"_s + name); }
    // Saves a source setting that uses a feed. Any step that reads SourceSettings from the program
    // folder, runDialog included, depends on this having run. A failing ASSERT here leaves only
    // this helper, not the test that called it.
    void useFeed(const QString& url, int refreshHours = 12)
    {
        SourceSettings s;
        s.tv = url;
        s.zone = u"Europe/Moscow"_s;
        s.refreshHours = refreshHours;
        ASSERT_TRUE(s.save(programFolder()));
    }
    // Runs the feed dialog to its end as the user would see it.
    FeedUpdateOutcome runDialog(bool fetch, const std::function<void(FeedDialog&)>& during = {})
    {
        // The job is built from whatever useFeed last saved. With fetch false the job works from
        // the kept copy, as the test with the unchanged body count shows.
        FeedDialog dialog(makeFeedJob(SourceSettings::load(programFolder()), fetch));
        dialog.show();
        if (during)
            during(dialog);
        // The wait is bounded at 6000 × 10 ms, about a minute. A dialog that never finishes fails
        // the EXPECT below instead of hanging the suite.
        for (int i = 0; i < 6000 && !dialog.finished(); ++i)
            QTest::qWait(10);
        EXPECT_TRUE(dialog.finished());
        return dialog.outcome();
    }
    void putBigFeed()
    {
        // Static, so the large gzipped feed is built once per run of the suite, not once per test.
        static const QByteArray feed = gzip(BigFeed::xml(QDate(2026, 12, 14)));
        server_.put("feed", {feed, "\"v1\"", {}, false});
    }

    // Members are built in this order, so the scratch home exists before the feed server and the
    // window.
    ScratchHome home_;
    FeedServer server_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(FeedSource, ThreeChannelsChosenByKeysNearTheEndOfABigFeedAreTheListInTheirOrder)
{
    putBigFeed();
    useFeed(server_.url(u"/f/feed"_s));
    // No choice yet: the first 255 of the feed, and the way to choose said.
    FeedUpdateOutcome first = runDialog(true);
    ASSERT_EQ(first.result, FeedUpdateOutcome::Installed) << first.message.toStdString();
    EXPECT_TRUE(first.firstChannelsOnly);
    EXPECT_TRUE(first.message.contains(u"оставлены первые 255"_s)) << first.message.toStdString();
    EXPECT_TRUE(first.message.contains(u"«Источник»"_s));
    EXPECT_EQ(channelsOf(data(u"chanels.dat"_s)).size(), 255);
    EXPECT_TRUE(QFile::exists(keptFeedPath(home_.file(u"ORBBase/"_s), u"tv"_s)));

    for (QSize screen : {QSize(240, 320), QSize(480, 640)}) {
        SCOPED_TRACE(screen.width());
        // Removing the choice file gives each screen size a fresh chooser with nothing checked.
        QFile::remove(home_.file(u"channels.txt"_s));
        const int scale = screen.width() == 480 ? 2 : 1;
        setUiScale(scale);
        // The dialog area starts below a bar 26 pixels high × scale. At 480 × 640 that is the
        // rectangle at (0, 52), 480 wide and 588 high.
        setDialogAreaProvider([screen, scale] {
            return QRect(QPoint(0, 26 * scale), QSize(screen.width(), screen.height() - 26 * scale));
        });
        ChannelChooser chooser(home_.file(u"ORBBase/"_s), u"Europe/Moscow"_s, home_.file(u"channels.txt"_s));
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        // Waits up to 30 s for the chooser to read the kept feed before any key is sent.
        for (int i = 0; i < 3000 && !chooser.loaded(); ++i)
            QTest::qWait(10);
        ASSERT_TRUE(chooser.loaded()) << chooser.problem().toStdString();
        EXPECT_EQ(chooser.countText(), u"выбрано 0 из 2000 (не больше 255)"_s);
        QWidget* list = chooser.list();
        // Found by typing, checked with Insert or Space; Escape clears the search.
        typeText(list, u"россия"_s);
        QTest::keyClick(list, Qt::Key_Insert);
        QTest::keyClick(list, Qt::Key_Escape);
        typeText(list, u"нтв"_s);
        QTest::keyClick(list, Qt::Key_Insert);
        QTest::keyClick(list, Qt::Key_Escape);
        // This channel is found but not checked here. Escape clears the search, and Space then
        // checks the item the search left current, bringing the count to 3.
        typeText(list, u"первый"_s);
        QTest::keyClick(list, Qt::Key_Escape);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_EQ(chooser.countText(), u"выбрано 3 из 2000 (не больше 255)"_s);
        // The last one chosen goes first.
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(chooser.chosenIds(), (QStringList{u"ch1990"_s, u"ch1995"_s, u"ch1999"_s}));
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_LE(chooser.list()->geometry().bottom(), chooser.height());
        QDir().mkpath(artifactsFolder());
        chooser.grab().save(artifactsFolder() + u"/channel-chooser-%1.png"_s.arg(screen.width()));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_FALSE(chooser.isVisible()) << "Enter confirms";
        EXPECT_TRUE(QFile::exists(home_.file(u"channels.txt"_s)));
    }
    // The scale and the dialog area are process-wide, so they are put back before the next dialog
    // runs.
    setDialogAreaProvider({});
    setUiScale(1);

    // The new choice comes from the kept copy, without the network.
    const int bodies = server_.bodies("feed");
    FeedUpdateOutcome chosen = runDialog(false);
    ASSERT_EQ(chosen.result, FeedUpdateOutcome::Installed) << chosen.message.toStdString();
    EXPECT_EQ(server_.bodies("feed"), bodies);
    EXPECT_EQ(channelsOf(data(u"chanels.dat"_s)), BigFeed::watchedNames());
    // The command line reads the same file.
    ToolRun r = orbpack({u"xmltv"_s, server_.url(u"/f/feed"_s), home_.file(u"cli.dat"_s), u"--tz"_s,
                         u"Europe/Moscow"_s, u"--channels"_s, home_.file(u"channels.txt"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(channelsOf(home_.file(u"cli.dat"_s)), BigFeed::watchedNames());
}

TEST_F(FeedSource, AnUnchangedFeedTransfersNothingAndABadOneKeepsTheOldFile)
{
    server_.put("feed", {gzip(BigFeed::xml(QDate(2026, 12, 14), 7, 2, 20)), "\"v1\"", {}, false});
    useFeed(server_.url(u"/f/feed"_s));
    ASSERT_EQ(runDialog(true).result, FeedUpdateOutcome::Installed);
    ASSERT_EQ(server_.bodies("feed"), 1);
    const QByteArray installed = readWholeFile(data(u"chanels.dat"_s));
    const QByteArray kept = readWholeFile(keptFeedPath(home_.file(u"ORBBase/"_s), u"tv"_s));

    // The feed is unchanged, so the second run gets no body. The body count stays at 1, and the
    // result is Unchanged rather than Installed.
    FeedUpdateOutcome again = runDialog(true);
    EXPECT_EQ(again.result, FeedUpdateOutcome::Unchanged);
    EXPECT_EQ(again.message, u"У Вас актуальная версия базы"_s);
    EXPECT_EQ(server_.bodies("feed"), 1) << "a conditional request, answered 304";

    struct Case {
        const char* what;
        QByteArray body;
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {"junk", "<html><body>Not found</body></html>", u"/f/feed"_s, "Это не телепрограмма"},
        {"cut gzip", gzip(BigFeed::xml(QDate(2026, 12, 14), 7, 2, 20)).left(300), u"/f/feed"_s, "Ленту не удалось загрузить"},
        {"no programme", "<tv><channel id=\"a\"><display-name>A</display-name></channel></tv>", u"/f/feed"_s,
         "нет ни одной передачи"},
        {"an error answer", "", u"/status/500"_s, "сервер ответил ошибкой"},
        {"nobody there", "", u"http://127.0.0.1:1/feed"_s, "Ленту не удалось загрузить"},
    };
    // Each case is served under a new version string (v2, v3, …), so no conditional request can be
    // answered as unchanged. Every case really reaches parsing or the network failure.
    int version = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.put("feed", {c.body, "\"v" + std::to_string(version++) + "\"", {}, false});
        // Cases whose path is already a full URL, such as port 1 where nobody listens, are used as
        // they are. The others are resolved against the test server.
        useFeed(c.path.startsWith(u"http"_s) ? c.path : server_.url(c.path));
        FeedUpdateOutcome o = runDialog(true);
        EXPECT_EQ(o.result, FeedUpdateOutcome::Failed);
        EXPECT_TRUE(o.message.contains(QString::fromUtf8(c.says))) << o.message.toStdString();
        // After every kind of failure, both the installed listing and the kept copy must match the
        // first install byte for byte. No partial download may be left behind either.
        EXPECT_EQ(readWholeFile(data(u"chanels.dat"_s)), installed);
        EXPECT_EQ(readWholeFile(keptFeedPath(home_.file(u"ORBBase/"_s), u"tv"_s)), kept);
        EXPECT_FALSE(QFile::exists(keptFeedPath(home_.file(u"ORBBase/"_s), u"tv"_s) + u".part"_s));
    }
}

TEST_F(FeedSource, CancelInTheMiddleKeepsTheOldFile)
{
    writeWholeFile(data(u"chanels.dat"_s), demoListing(QDate(2026, 12, 14), 7));
    const QByteArray before = readWholeFile(data(u"chanels.dat"_s));
    server_.put("feed", {gzip(BigFeed::xml(QDate(2026, 12, 14), 7, 2, 50)), "\"v1\"", {}, false});
    useFeed(server_.url(u"/slow/feed"_s));
    // The /slow/ path keeps the transfer going long enough to cancel it. The wait for "Получено"
    // (up to 5 s) makes sure Escape lands while the worker is receiving, not before it starts.
    FeedUpdateOutcome o = runDialog(true, [](FeedDialog& dialog) {
        for (int i = 0; i < 500 && !dialog.statusText().startsWith(u"Получено"_s); ++i)
            QTest::qWait(10);
        EXPECT_TRUE(dialog.workerRunning());
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(o.result, FeedUpdateOutcome::Cancelled);
    EXPECT_EQ(readWholeFile(data(u"chanels.dat"_s)), before);
    // The cancelled run never reached the point of keeping a copy, so none exists.
    EXPECT_FALSE(QFile::exists(keptFeedPath(home_.file(u"ORBBase/"_s), u"tv"_s)));
}

TEST_F(FeedSource, TheBackgroundRefreshGoesByAgeAndLastDay)
{
    // Matches the pinned test clock, so the file times set below are measured against the same
    // moment.
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(20, 5));
    useFeed(server_.url(u"/f/feed"_s));
    SourceSettings s = SourceSettings::load(programFolder());
    EXPECT_TRUE(feedRefreshDue(s, now)) << "no listing";
    writeWholeFile(data(u"chanels.dat"_s), demoListing(QDate(2026, 12, 14), 7));
    QFile file(data(u"chanels.dat"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Dating the file one hour back makes it fresh under the 12-hour setting. Under a 1-hour
    // setting that same hour is enough to count as old.
    file.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_FALSE(feedRefreshDue(s, now)) << "fresh, to the 20th";
    s.refreshHours = 1;
    EXPECT_TRUE(feedRefreshDue(s, now)) << "older than an hour";
    // Zero hours turns the automatic refresh off, whatever the file's age.
    s.refreshHours = 0;
    EXPECT_FALSE(feedRefreshDue(s, now)) << "only by hand";
    s.refreshHours = 12;
    writeWholeFile(data(u"chanels.dat"_s), demoListing(QDate(2026, 12, 14), 3));
    // A 3-day listing is checked against the real current time, so it counts as ending today.
    EXPECT_TRUE(feedRefreshDue(s, QDateTime::currentDateTime())) << "ends today";
    // Default settings use no feed, so the background refresh is never due.
    EXPECT_FALSE(feedRefreshDue(SourceSettings(), now)) << "the server is the source";

    // The refresh itself: in the background, the status told once.
    const QByteArray old = readWholeFile(data(u"chanels.dat"_s));
    QStringList told;
    FeedRefresh refresh([&told](const QString& text) { told << text; });
    server_.put("feed", {"junk", "\"j\"", {}, false});
    // Two failed runs on the same junk feed. The wait for each ends only once the refresher is
    // idle and its finished count has passed this run's index.
    for (int run = 0; run < 2; ++run) {
        refresh.poke();
        for (int i = 0; i < 3000 && (refresh.running() || refresh.finishedRuns() <= run); ++i)
            QTest::qWait(10);
        EXPECT_EQ(refresh.lastOutcome().result, FeedUpdateOutcome::Failed);
    }
    // Repeating the same failure must not tell the user again.
    EXPECT_EQ(told.size(), 1) << "a failure is said once";
    EXPECT_EQ(readWholeFile(data(u"chanels.dat"_s)), old);
    server_.put("feed", {gzip(BigFeed::xml(QDate(2026, 12, 14), 7, 2, 20)), "\"v2\"", {}, false});
    refresh.poke();
    for (int i = 0; i < 3000 && (refresh.running() || refresh.finishedRuns() < 3); ++i)
        QTest::qWait(10);
    EXPECT_EQ(refresh.lastOutcome().result, FeedUpdateOutcome::Installed) << refresh.lastOutcome().message.toStdString();
    EXPECT_EQ(channelsOf(data(u"chanels.dat"_s)).size(), 20);
    // The successful run says something once more, and that last text is empty, which clears the
    // status shown earlier.
    EXPECT_EQ(told.size(), 2);
    EXPECT_TRUE(told.back().isEmpty()) << "the status is cleared";
}

TEST_F(FeedSource, SourceIniIsReadAsTypedAndTheServerAddressFollowsIt)
{
    // The environment variable is cleared first, because it overrides source.ini as shown further
    // down.
    qunsetenv("ORBISCOPE_SERVER");
    EXPECT_FALSE(QFile::exists(home_.file(u"source.ini"_s)));
    EXPECT_EQ(serverUrl(), defaultServerUrl()) << "no source.ini: as today";
    EXPECT_FALSE(SourceSettings::load(programFolder()).usesFeeds());
    // The file tests that spaces around a key and its value are trimmed and that an unknown key is
    // ignored. Only the values read back below are checked.
    writeWholeFile(home_.file(u"source.ini"_s), "[Source]\nServer=https://tv.example.org:8443/\nTV = /srv/tv.xml.gz \n"
                                                "Zone=Asia/Novosibirsk\nRefreshHours=6\nOther=1\n");
    const SourceSettings s = SourceSettings::load(programFolder());
    EXPECT_EQ(s.server, u"https://tv.example.org:8443/"_s);
    EXPECT_EQ(s.tv, u"/srv/tv.xml.gz"_s);
    EXPECT_EQ(s.zone, u"Asia/Novosibirsk"_s);
    EXPECT_EQ(s.refreshHours, 6);
    // The trailing slash of Server is dropped in the address used.
    EXPECT_EQ(serverUrl(), u"https://tv.example.org:8443"_s);
    qputenv("ORBISCOPE_SERVER", "http://127.0.0.1:9");
    EXPECT_EQ(serverUrl(), u"http://127.0.0.1:9"_s) << "the variable still wins";
    qunsetenv("ORBISCOPE_SERVER");
    // An address that is not http or https falls back to the default address.
    writeWholeFile(home_.file(u"source.ini"_s), "Server=ftp://x\n");
    EXPECT_EQ(serverUrl(), defaultServerUrl()) << "not http or https";
    EXPECT_FALSE(isServerAddress(u"javascript:alert(1)"_s));
}

TEST_F(FeedSource, TheEmptyListsHintLeadsToTheSourcePageByKeys)
{
    window_ = std::make_unique<MainWindow>(QSize(240, 320));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // With no listing yet, the list's empty text points the user to the source page.
    CustomListBox& list = *tvListViewOf(*window_->tvData())->listWindow;
    EXPECT_TRUE(list.emptyText().contains(u"«Источник»"_s)) << list.emptyText().toStdString();
    QString page;
    bool fits = false;
    // Runs when the sheet opens as a modal page. It records the current tab's title and whether
    // the tab bar fits the sheet's width, allowing one pixel over. It then cancels so the test can
    // go on.
    whenModal<SettingsSheet>([&page, &fits](SettingsSheet* sheet) {
        page = sheet->tabs()->tabText(sheet->tabs()->currentIndex());
        QWidget* shown = sheet->page(sheet->tabs()->currentIndex());
        fits = shown && sheet->tabs()->tabBar()->sizeHint().width() <= sheet->width() + 1;
        QDir().mkpath(artifactsFolder());
        sheet->grab().save(artifactsFolder() + u"/source-page-240.png"_s);
        sheet->command(kCommandCancel);
    });
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Return);
    // Waits up to 3 s for the sheet to open after Return.
    for (int i = 0; i < 300 && page.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_EQ(page, u"Источник"_s);
    EXPECT_TRUE(fits) << "the five tabs fit the small screen";
}

}  // namespace

namespace {

TEST_F(FeedSource, TheSourcePageWritesSourceIniAndLeavesTeleorbIniItsKeys)
{
    // Cleared so the server field shows the address source.ini alone gives.
    qunsetenv("ORBISCOPE_SERVER");
    {
        SourcePage page;
        EXPECT_EQ(page.server->text(), serverUrl());
        EXPECT_EQ(page.kind->currentIndex(), 0);
        EXPECT_FALSE(page.tv->isEnabled()) << "the feed fields wait for «Свои ленты»";
        // release() is where the page writes its values. With nothing changed, no source.ini may
        // appear.
        page.release();
    }
    EXPECT_FALSE(QFile::exists(home_.file(u"source.ini"_s))) << "nothing changed, nothing written";
    {
        SourcePage page;
        page.kind->setCurrentIndex(1);
        EXPECT_TRUE(page.tv->isEnabled());
        // The spaces around the address must be trimmed in what is saved.
        page.tv->setText(u"  https://epg.example.org/epg.xml.gz "_s);
        page.zone->setCurrentText(u"Asia/Yekaterinburg"_s);
        page.refresh->setText(u"0"_s);
        page.release();
    }
    const SourceSettings s = SourceSettings::load(programFolder());
    EXPECT_EQ(s.tv, u"https://epg.example.org/epg.xml.gz"_s);
    EXPECT_EQ(s.zone, u"Asia/Yekaterinburg"_s);
    EXPECT_EQ(s.refreshHours, 0);
    // The server field was left at its shown default, so no Server value is saved.
    EXPECT_TRUE(s.server.isEmpty()) << "the build's default is not written out";
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    {
        SourcePage page;
        EXPECT_EQ(page.kind->currentIndex(), 1);
        page.kind->setCurrentIndex(0);
        // Going back to the server with an address that is not http or https is refused: one
        // message to the user and no switch to feeds.
        page.server->setText(u"ftp://nowhere"_s);
        page.release();
    }
    EXPECT_EQ(messages_.size(), 1) << "a bad address is refused with a word";
    EXPECT_FALSE(SourceSettings::load(programFolder()).usesFeeds());

    // teleorb.ini keeps exactly its keys.
    SettingsFile file;
    ASSERT_TRUE(saveSettings(file));
    const QByteArray ini = readWholeFile(home_.file(u"teleorb.ini"_s));
    // teleorb.ini must keep its own 30 keys and gain none of the source keys, such as TV.
    EXPECT_EQ(ini.count('='), 30) << ini.constData();
    EXPECT_FALSE(ini.contains("TV=")) << ini.constData();
}

}  // namespace
