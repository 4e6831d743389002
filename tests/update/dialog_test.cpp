// The progress dialog: the connection's statuses, the worker on its own
// thread against a real orbserve, "Повтор" and "Отмена", what it draws.
#include "controls/accessibility.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "serverfixture.h"
#include "testsupport.h"
#include "update/connection.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/updatedialog.h"
#include "update/updatestatus.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A connection manager whose statuses the test sets.
class ScriptedManager : public ConnectionManager {
public:
    // The scripted manager answers from its own fields: probeStatus gives the probe value for any
    // address, and the test changes it between calls.
    std::uint32_t probeStatus(const QString&) override { return probe; }
    // A request succeeds unless the test sets refuse.
    bool request(const QString&) override { return !refuse; }
    std::uint32_t status() override { return current; }
    // Each release is counted, and its flag is kept, so a test can tell after stop() how many
    // times a connection let go and whether it asked to stay cached.
    void release(bool keepCached) override
    {
        ++releases;
        keptCached = keepCached;
    }
    // The status is stored before notify() runs, so status() already returns the new value by
    // then.
    void push(std::uint32_t status)
    {
        current = status;
        notify();
    }
    // The fields are atomic because the test thread writes them while the connection's own thread
    // reads them.
    std::atomic<std::uint32_t> probe{kConnStatusConnected};
    std::atomic<std::uint32_t> current{kConnStatusConnected};
    std::atomic<bool> refuse{false};
    std::atomic<int> releases{0};
    std::atomic<bool> keptCached{false};
};

// A connection that records its callbacks, for the dispatch table.
class RecordingConnection : public Connection {
public:
    using Connection::Connection;
    // The calls are read only through the mutex, since the connection's thread appends to them
    // while the test polls.
    std::vector<int> calls;  // 1 connecting, 2 waiting, 3 connected, 4 failed, 5 disconnected, 6 end
    std::mutex mutex;

protected:
    void note(int c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
    // Connecting, waiting and connected only record and return 0. Failed and disconnected also run
    // the base handlers, so the connection's own reaction to those statuses still happens.
    std::uint32_t onConnecting() override { return note(1), 0; }
    std::uint32_t onWaiting() override { return note(2), 0; }
    std::uint32_t onConnected() override { return note(3), 0; }
    std::uint32_t onFailed() override { return note(4), Connection::onFailed(); }
    std::uint32_t onDisconnected() override { return note(5), Connection::onDisconnected(); }
    void onEnd() override { note(6); }
};

// probe maps the manager's status to a number: waiting for a path gives 1, a disabled connection
// gives 0.
TEST(Connection, StatusesBecomeCallbacksInOrder)
{
    ScriptedManager manager;
    RecordingConnection c(manager);
    manager.probe = kConnStatusWaitingForPath;
    EXPECT_EQ(c.probe(QStringLiteral("http://example.org")), 1u);
    manager.probe = kConnStatusConnectionDisabled;
    EXPECT_EQ(c.probe(QStringLiteral("http://example.org")), 0u);
    c.stop();  // no thread: nothing happens

    // The status is set before start, so the thread's first report is waiting. The calls then open
    // with 1 (connecting) and 2 (waiting).
    manager.current = kConnStatusWaitingForPath;
    ASSERT_EQ(c.start(QStringLiteral("http://example.org")), 0u);
    // The lambda copies the calls under the lock, so each check sees one consistent snapshot.
    auto calls = [&] {
        std::lock_guard<std::mutex> lock(c.mutex);
        return c.calls;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 2; }, 5000));
    manager.push(0x05);  // neither waiting nor failed: goes on waiting
    manager.push(kConnStatusConnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 3; }, 5000));
    // Unreachable becomes a failure followed by the end callback. That makes five entries in all:
    // 1, 2, 3, 4, 6.
    manager.push(kConnStatusUnreachable);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 5; }, 5000));
    EXPECT_EQ(calls(), (std::vector<int>{1, 2, 3, 4, 6}));
    EXPECT_EQ(c.lastReport(), QStringLiteral("-CMERROR 0x21 -report"));
    c.stop();
    EXPECT_FALSE(c.running());
    // After the failure and stop there is exactly one release, and it is not kept cached.
    EXPECT_EQ(manager.releases.load(), 1);
    EXPECT_FALSE(manager.keptCached.load());

    // Lost after connecting: released and kept cached.
    c.calls.clear();
    // Starting already connected skips the waiting step. A later disconnect gives 5 and then 6,
    // and this time the release keeps the connection cached.
    manager.current = kConnStatusConnected;
    c.start(QStringLiteral("http://example.org"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 2; }, 5000));
    manager.push(kConnStatusDisconnected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 4; }, 5000));
    EXPECT_EQ(calls(), (std::vector<int>{1, 3, 5, 6}));
    c.stop();
    EXPECT_TRUE(manager.keptCached.load());

    // Stopping a thread that waits for a connection ends it.
    c.calls.clear();
    // Stopping while the thread still waits must still run the end callback, which is the last
    // entry.
    manager.current = kConnStatusWaitingForPath;
    c.start(QStringLiteral("http://example.org"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 2; }, 5000));
    c.stop();
    EXPECT_FALSE(c.running());
    EXPECT_EQ(calls().back(), 6);
}

// The fixture fills a publisher directory with an account, versions and a channel file for
// OrbServe to serve. It also swaps in a message sink that collects each message as "caption:
// text"; the destructor puts the previous sink back.
class Dialog : public ::testing::Test {
protected:
    Dialog() : home_(true)
    {
        QDir().mkpath(data());
        QDir().mkpath(publisher());
        writeWholeFile(publisher() + QStringLiteral("/accounts"),
                       "12345:" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
        // With these versions the check test gets "no updates". Raising the program to 201 makes
        // the server offer one.
        writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=105\n");
        writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), demoTvFile());
        previousSink_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
            messages_ << caption + QStringLiteral(": ") + text;
        });
    }
    ~Dialog() override { setMessageSink(previousSink_); }
    QString data() const { return home_.file(QStringLiteral("ORBBase")); }
    QString publisher() const { return home_.file(QStringLiteral("publisher")); }
    DownloadJob job(const QString& server, int kind = 0) { return testJob(home_.path(), server, kind); }
    // Both waits poll for up to 15 seconds, which covers the worker's thread and a real server
    // round trip.
    static bool closed(UpdateDialog& d) { return QTest::qWaitFor([&] { return !d.isVisible(); }, 15000); }
    static bool statusIs(UpdateDialog& d, int status)
    {
        return QTest::qWaitFor([&] { return d.status() == status; }, 15000);
    }
    // Pixels of the colour (or, at the anti-aliased edges of text, close to
    // it on white) anywhere in the dialog's picture.
    static int pixelsOf(UpdateDialog& d, int colour)
    {
        // The grab is converted to RGB32 so each pixel is plain RGB. A pixel counts when every
        // channel is within 24 of the wanted colour: a channel off by 23 still counts, one off by
        // 24 does not.
        QImage image = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor wanted = toQColor(colour);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QColor c = QColor::fromRgb(image.pixel(x, y));
                count += std::abs(c.red() - wanted.red()) < 24 && std::abs(c.green() - wanted.green()) < 24 &&
                         std::abs(c.blue() - wanted.blue()) < 24;
            }
        }
        return count;
    }

    ScratchHome home_;
    ScriptedManager manager_;
    QStringList messages_;
    MessageSink previousSink_;
};

// Waiting, then unreachable, shows the error and keeps the dialog open. "Повтор" goes back to
// waiting, and a connection lets the worker download; the dialog then closes with result 1 and
// update mode 1.
TEST_F(Dialog, ConnectionFailureThenRetryThenDownload)
{
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    // Probe and current are both waiting, so the dialog first shows the waiting status and not a
    // connection error.
    manager_.probe = kConnStatusWaitingForPath;
    manager_.current = kConnStatusWaitingForPath;
    UpdateDialog dialog(job(server.url()), manager_);
    dialog.show();
    ASSERT_TRUE(statusIs(dialog, kStatusWaiting));
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Ждем соединения"));
    EXPECT_GT(pixelsOf(dialog, statusColour(kStatusWaiting)), 0);
    EXPECT_TRUE(dialog.progressBar()->isVisible()) << "data mode shows the bar";

    manager_.push(kConnStatusUnreachable);
    ASSERT_TRUE(statusIs(dialog, kStatusConnectionError));
    EXPECT_EQ(dialog.statusText(), QStringLiteral("Ошибка соединения"));
    EXPECT_GT(pixelsOf(dialog, 0x301494), 0) << "the failure colour";
    EXPECT_TRUE(dialog.isVisible());

    // "Повтор" starts again; once connected the worker downloads and the
    // dialog closes by itself.
    manager_.current = kConnStatusWaitingForPath;
    // The status was reset to waiting before the press, so the restarted connection does not see
    // the old unreachable status again.
    dialog.softKeys()->press(kCommandOk);
    ASSERT_TRUE(statusIs(dialog, kStatusWaiting));
    manager_.push(kConnStatusConnected);
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.updateMode(), 1);
    EXPECT_EQ(dialog.status(), kStatusLoaded);
    EXPECT_EQ(readWholeFile(data() + QStringLiteral("/_chanels.dat")), demoTvFile());
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
}

// The address is never contacted because the connection never reaches connected. Cancel alone
// closes the dialog with result 0 and no update.
TEST_F(Dialog, CancelWhileWaitingForTheNetworkCloses)
{
    manager_.probe = kConnStatusWaitingForPath;
    manager_.current = kConnStatusWaitingForPath;
    UpdateDialog dialog(job(QStringLiteral("http://127.0.0.1:9")), manager_);
    dialog.show();
    ASSERT_TRUE(statusIs(dialog, kStatusWaiting));
    dialog.softKeys()->press(kCommandCancel);
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.updateMode(), 0);
}

// A screen reader hears the heading as the dialog's name, not the program's,
// and the status as its description, which changes with it.
TEST_F(Dialog, ScreenReaderHearsTheHeadingAndTheStatus)
{
    // Accessibility is installed before any interface is queried.
    installAccessibility();
    manager_.probe = kConnStatusWaitingForPath;
    manager_.current = kConnStatusWaitingForPath;
    UpdateDialog dialog(job(QStringLiteral("http://127.0.0.1:9")), manager_);
    dialog.show();
    ASSERT_TRUE(statusIs(dialog, kStatusWaiting));
    dialog.grab();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&dialog);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Обновление баз."));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Ждем соединения"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.progressBar())->text(QAccessible::Name),
              QStringLiteral("Ход загрузки"));
    manager_.push(kConnStatusUnreachable);
    ASSERT_TRUE(statusIs(dialog, kStatusConnectionError));
    dialog.grab();
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Ошибка соединения"));
    dialog.softKeys()->press(kCommandCancel);
    ASSERT_TRUE(closed(dialog));
}

// Two hostile server modes are each cancelled mid-load. With slow-body the test waits until the
// bar passes 2000; with silent it just waits 300 ms. The first Cancel only marks the load
// cancelled: the bar resets to 0 and no file is left. The second Cancel closes the dialog.
TEST_F(Dialog, CancelDuringTheBodyThenCloseAndCancelASilentServer)
{
    for (const char* mode : {"slow-body", "silent"}) {
        SCOPED_TRACE(mode);
        OrbServe server(publisher(), {QStringLiteral("--hostile"), QString::fromLatin1(mode)});
        ASSERT_FALSE(server.url().isEmpty());
        UpdateDialog dialog(job(server.url()), manager_);
        dialog.show();
        ASSERT_TRUE(statusIs(dialog, kStatusLoading));
        if (QLatin1String(mode) == QLatin1String("slow-body"))
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.progressBar()->value() > 2000; }, 10000));
        else
            QTest::qWait(300);
        dialog.softKeys()->press(kCommandCancel);
        ASSERT_TRUE(statusIs(dialog, kStatusCancelled));
        EXPECT_EQ(dialog.statusText(), QStringLiteral("Загрузка прервана"));
        EXPECT_TRUE(dialog.isVisible()) << "the failure stays shown";
        EXPECT_EQ(dialog.progressBar()->value(), 0);
        EXPECT_TRUE(QDir(data()).entryList(QDir::Files).isEmpty());
        dialog.softKeys()->press(kCommandCancel);
        ASSERT_TRUE(closed(dialog));
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.updateMode(), 0);
    }
}

// Kind 1 is check mode: no progress bar is shown. The server's "no updates" arrives as a message,
// and the dialog still closes with result 1 but update mode 0.
TEST_F(Dialog, CheckModeHasNoBarAndAMessageEndsWithSuccess)
{
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    UpdateDialog dialog(job(server.url(), 1), manager_);
    dialog.show();
    EXPECT_EQ(dialog.dialogMode(), 1);
    EXPECT_FALSE(dialog.progressBar()->isVisible());
    ASSERT_TRUE(closed(dialog));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.updateMode(), 0);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Сообщение: Обновлений нет")});
}

TEST_F(Dialog, QuestionsAreAskedOverTheDialog)
{
    // A newer program version plus an installer file make the server offer an update in check
    // mode.
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=201\nlogos=105\n");
    writeWholeFile(publisher() + QStringLiteral("/teleorb.cab"), QByteArray(100, 'c'));
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    QStringList asked;
    // The asker checks that each question has the visible dialog as its owner. It answers No, so
    // nothing is downloaded and update mode stays 0.
    QuestionAsker previous = setQuestionAsker([&](QWidget* owner, const QString& text) {
        EXPECT_TRUE(owner && owner->isVisible());
        asked << text;
        return false;
    });
    UpdateDialog dialog(job(server.url(), 1), manager_);
    dialog.show();
    ASSERT_TRUE(closed(dialog));
    // The previous asker is restored only after the dialog has closed, so every question of this
    // run reaches the recording asker.
    setQuestionAsker(previous);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Вышла новая версия ORB. Обновить?")});
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.updateMode(), 0);
}

}  // namespace
