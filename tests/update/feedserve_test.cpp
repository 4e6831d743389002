// From a listings feed to the program's list with nobody in between: a web
// server of the test's own serves a gzip XMLTV feed, orbserve follows it with
// --feed, and "Загрузить данные" of the main window (the real download
// worker) brings it; when the feed changes, orbserve's next refresh and a
// second download bring the new programme.
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "serverfixture.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "testsupport.h"
#include "tools/feedserver.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"
#include "update/signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QByteArray feed(const char* evening)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="one"><display-name>Первый</display-name></channel>
  <programme start="20261216190000 +0000" channel="one"><title>Новости</title></programme>
  <programme start="20261216200000 +0000" channel="one"><title>)") + evening + R"(</title></programme>
  <programme start="20261216230000 +0000" channel="one"><title>Ночные новости</title></programme>
</tv>
)";
}

class FeedServe : public ::testing::Test {
protected:
    FeedServe() : home_(true)
    {
        QDir().mkpath(data());
        QDir().mkpath(publisher());
        writeWholeFile(publisher() + u"/accounts"_s, "12345:" + accountDigest(u"secret"_s).toLatin1() + "\n");
        writeWholeFile(home_.file(u"teleorb.ini"_s),
                       "Login=12345\nPass=" + accountDigest(u"secret"_s).toLatin1() + "\n");
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        pinned_ = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([this] { return pinned_; });
        qputenv("TZ", "UTC");
    }
    ~FeedServe() override
    {
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
        qunsetenv("ORBISCOPE_SERVER");
    }
    QString data() const { return home_.file(u"ORBBase"_s); }
    QString publisher() const { return home_.file(u"publisher"_s); }

    // The programme rows the list shows now, as orbpack query builds them
    // with the list's own row code.
    QByteArray rowsNow()
    {
        QProcess p;
        p.start(buildProgramFolder() + u"orbpack"_s,
                {u"query"_s, data() + u"/chanels.dat"_s, u"--at"_s, u"2026-12-16T20:05"_s});
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    }

    // The feed's first import ends in the background.
    bool servedSoon()
    {
        for (int i = 0; i < 300 && !QFile::exists(publisher() + u"/chanels.dat"_s); ++i)
            QThread::msleep(100);
        return QFile::exists(publisher() + u"/chanels.dat"_s);
    }

    // The program's window, asking `server` for its data.
    bool openWindowOn(const OrbServe& server)
    {
        qputenv("ORBISCOPE_SERVER", server.url().toUtf8());
        SettingsFile settings;
        loadSettings(settings, true);
        window_ = std::make_unique<MainWindow>(QSize(480, 640));
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }

    // The server's log once it holds a line with `text`.
    static QByteArray logWith(const OrbServe& server, const char* text)
    {
        for (int i = 0; i < 300 && !server.log().contains(text); ++i)
            QThread::msleep(100);
        return server.log();
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    double pinned_ = 0;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(FeedServe, AFeedReachesTheListAndItsChangeFollows)
{
    FeedServer web;
    web.put("guide.xml.gz", {gzip(feed("Вечерние новости")), "\"1\"", {}, false});
    OrbServe server(publisher(), {u"--feed"_s, u"tv="_s + web.url(u"/f/guide.xml.gz"_s), u"--refresh"_s, u"0.02"_s});
    ASSERT_FALSE(server.url().isEmpty());
    ASSERT_TRUE(servedSoon()) << server.log().constData();
    const QByteArray first = readWholeFile(publisher() + u"/chanels.dat"_s);
    ASSERT_TRUE(openWindowOn(server));
    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    ASSERT_NE(window_->tvData(), nullptr);
    EXPECT_GT(tvListViewOf(*window_->tvData())->listWindow->getCount(), 0);
    EXPECT_TRUE(rowsNow().contains("Вечерние новости")) << rowsNow().constData();

    // The refreshes of an unchanged feed leave the served file alone.
    QThread::msleep(3000);
    EXPECT_EQ(readWholeFile(publisher() + u"/chanels.dat"_s), first);
    EXPECT_EQ(web.bodies("guide.xml.gz"), 1);

    web.put("guide.xml.gz", {gzip(feed("Время")), "\"2\"", {}, false});
    for (int i = 0; i < 600 && readWholeFile(publisher() + u"/chanels.dat"_s) == first; ++i)
        QThread::msleep(100);
    ASSERT_NE(readWholeFile(publisher() + u"/chanels.dat"_s), first);
    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_TRUE(rowsNow().contains("Время")) << rowsNow().constData();
    EXPECT_GT(tvListViewOf(*window_->tvData())->listWindow->getCount(), 0);

    // A feed that goes bad leaves the served file as it was.
    const QByteArray second = readWholeFile(publisher() + u"/chanels.dat"_s);
    const QByteArray packed = gzip(feed("Сломано"));
    web.put("guide.xml.gz", {packed.left(packed.size() / 2), "\"3\"", {}, false});
    for (int i = 0; i < 600 && web.bodies("guide.xml.gz") < 3; ++i)
        QThread::msleep(100);
    QThread::msleep(1500);
    EXPECT_EQ(readWholeFile(publisher() + u"/chanels.dat"_s), second);
    EXPECT_EQ(QDir(publisher()).entryList(QDir::Files), (QStringList{u"accounts"_s, u"chanels.dat"_s, u"orbserve.log"_s}));
}

// A feed that brings no programme never replaces what is served, whether it
// was empty from the start or became empty later; the log says why.
TEST_F(FeedServe, AnEmptyFeedNeverReplacesTheServedListing)
{
    struct Case {
        const char* what;
        QByteArray empty;
    };
    const Case cases[] = {
        {"no element", "<tv></tv>"},
        {"channels without programmes",
         R"(<tv><channel id="one"><display-name>Первый</display-name></channel></tv>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(publisher() + u"/chanels.dat"_s);
        FeedServer web;
        web.put("guide.xml", {c.empty, {}, {}, false});
        {
            OrbServe server(publisher(), {u"--feed"_s, u"tv="_s + web.url(u"/f/guide.xml"_s)});
            ASSERT_FALSE(server.url().isEmpty());
            const QByteArray log = logWith(server, "failed");
            EXPECT_TRUE(log.contains("holds no programme")) << log.constData();
            EXPECT_FALSE(QFile::exists(publisher() + u"/chanels.dat"_s));
        }

        web.put("guide.xml", {feed("Вечерние новости"), {}, {}, false});
        OrbServe server(publisher(), {u"--feed"_s, u"tv="_s + web.url(u"/f/guide.xml"_s), u"--refresh"_s, u"0.02"_s});
        ASSERT_FALSE(server.url().isEmpty());
        ASSERT_TRUE(servedSoon()) << server.log().constData();
        const QByteArray good = readWholeFile(publisher() + u"/chanels.dat"_s);
        web.put("guide.xml", {c.empty, {}, {}, false});
        const QByteArray log = logWith(server, "holds no programme");
        EXPECT_TRUE(log.contains("failed")) << log.constData();
        EXPECT_EQ(readWholeFile(publisher() + u"/chanels.dat"_s), good);
    }
}

// A feed that trickles in keeps the server from nothing: it answers at once
// with the file it has, and the log says the import is under way.
TEST_F(FeedServe, TheServerAnswersWhileASlowFeedIsImported)
{
    const QByteArray old = demoTvFile();
    writeWholeFile(publisher() + u"/chanels.dat"_s, old);
    FeedServer web;
    const auto started = std::chrono::steady_clock::now();
    OrbServe server(publisher(), {u"--feed"_s, u"tv="_s + web.url(u"/trickle"_s)});
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_TRUE(logWith(server, "importing").contains("feed tv=" + web.url(u"/trickle"_s).toUtf8() + ": importing"))
        << server.log().constData();
    ASSERT_TRUE(openWindowOn(server));
    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(readWholeFile(data() + u"/chanels.dat"_s), old);
}

// With no listing yet, a client asking during the feed's first import hears
// that the server is busy, never that its subscription has no data.
TEST_F(FeedServe, WithoutAListingTheFirstImportAnswersBusy)
{
    QFile::remove(publisher() + u"/chanels.dat"_s);
    FeedServer web;
    OrbServe server(publisher(), {u"--feed"_s, u"tv="_s + web.url(u"/trickle"_s)});
    ASSERT_FALSE(server.url().isEmpty());
    QProcess p;
    p.setProcessEnvironment(userEnvironment(home_, server.url()));
    p.start(buildProgramFolder() + u"orbpack"_s, {u"download"_s, u"--tv"_s});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(u"Данные для Вашей подписки отсутствуют"_s)) << said.toStdString();
    EXPECT_TRUE(logWith(server, "answered busy").contains("chanels.dat awaits its feed's first import; answered busy"))
        << server.log().constData();
    EXPECT_FALSE(QFile::exists(data() + u"/chanels.dat"_s));
}

}  // namespace
