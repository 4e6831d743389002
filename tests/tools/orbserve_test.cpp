// orbserve under the conditions of real use, against the real server on
// 127.0.0.1: keep-alive, slow and oversized clients, files swapped or linked
// out of the root while they are served, the log, the accounts file read
// again when it changes, and its command line.
#include "httpclient.h"
#include "serverfixture.h"
#include "testsupport.h"
#include "update/protocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Builds the target of a data request for one fixed day (the from and to dates are equal) for the
// given login. The password never goes out as typed: accountDigest turns it into the form the
// accounts file stores. The view defaults to 1; only LinksOutOfTheRootAreRefused passes 2.
std::string dataTarget(const QString& login, const QString& password, int view = 1)
{
    DataRequest request;
    request.view = view;
    request.login = login;
    request.pass = accountDigest(password);
    request.fromYear = request.toYear = 2026;
    request.fromMonth = request.toMonth = 12;
    request.fromDay = request.toDay = 16;
    return dataRequestPath(request).toStdString();
}

// Every RawClient here is built from this port number alone. QUrl::port gives -1 when the URL has
// none.
int portOf(const OrbServe& server)
{
    return QUrl(server.url()).port();
}

// Each test gets its own temporary root. It holds chanels.dat with the demo listing and an
// accounts file whose one line maps login 12345 to the digest of "secret". Tests overwrite these
// files or add others before they start the server on that root.
class OrbServeUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the temporary directory could not be made, every path built from root would be wrong,
        // so the test stops here.
        ASSERT_TRUE(dir.isValid());
        // root ends in a slash so that file names can be appended directly, as in root +
        // "chanels.dat".
        root = dir.path() + u'/';
        // Kept so that tests can work out from it the body length a data answer must have.
        tvFile = demoTvFile();
        ASSERT_TRUE(writeWholeFile(root + QStringLiteral("chanels.dat"), tvFile));
        // One account per line: the login, a colon, the digest, a newline.
        // TheAccountsFileIsReadAgainWhenItChanges also writes a comment line and a CRLF ending.
        ASSERT_TRUE(writeWholeFile(root + QStringLiteral("accounts"),
                                   "12345:" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n"));
    }
    QTemporaryDir dir;
    QString root;
    QByteArray tvFile;
};

TEST_F(OrbServeUse, KeepAliveAsEachHttpVersionAsks)
{
    // One server serves all three blocks below; each block opens its own connection.
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const std::string target = dataTarget(QStringLiteral("12345"), QStringLiteral("secret"));
    {
        // HTTP/1.1: one connection carries request after request, and
        // pipelined requests are answered in order.
        RawClient c(portOf(server));
        // Twenty requests go over one socket. Each must come back 200 and without Connection:
        // close, or the next send on the same socket would have no one to answer it.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(c.send(getRequest(target)));
            RawClient::Reply r = c.read();
            ASSERT_EQ(r.status, 200) << i;
            EXPECT_EQ(r.type(), 3);
            // The answer replaces the file's first 7 bytes with a 13-byte head, as the tests below
            // show by comparing body.substr(13) with file.mid(7). For a file of N bytes the body
            // is N - 7 + 13 = N + 6 bytes.
            EXPECT_EQ(r.body.size(), std::size_t(tvFile.size() - 7 + 13));
            EXPECT_FALSE(r.closes());
        }
        // Three requests go in one write, the last asking to close. The reads must come back in
        // order, and after the third one the server must shut the socket.
        ASSERT_TRUE(c.send(getRequest(target) + getRequest(target) + getRequest(target, "Connection: close\r\n")));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.read().type(), 3) << i;
        EXPECT_TRUE(c.closedWithin(2000));
    }
    {
        // HTTP/1.0 as the program sends it: one answer, then the server closes.
        RawClient c(portOf(server));
        // A bare HTTP/1.0 request has no Connection header, so the reply must announce the close,
        // and the socket must close within 2000 ms.
        ASSERT_TRUE(c.send(getRequest(target, {}, "HTTP/1.0")));
        RawClient::Reply r = c.read();
        EXPECT_EQ(r.type(), 3);
        EXPECT_TRUE(r.closes());
        EXPECT_TRUE(c.closedWithin(2000));
    }
    {
        RawClient c(portOf(server));
        // A 1.0 client that asks for keep-alive must see keep-alive in the reply head. Its second
        // request on the same socket must still be answered, even though that request does not ask
        // again.
        ASSERT_TRUE(c.send(getRequest(target, "Connection: keep-alive\r\n", "HTTP/1.0")));
        RawClient::Reply r = c.read();
        // The head is lowered before the search because header names and this value may come in
        // any case.
        EXPECT_TRUE(QByteArray::fromStdString(r.head).toLower().contains("connection: keep-alive")) << r.head;
        ASSERT_TRUE(c.send(getRequest(target, {}, "HTTP/1.0")));
        EXPECT_EQ(c.read().type(), 3);
    }
}

TEST_F(OrbServeUse, SlowHeadsStarveNobodyAndMeetTheirDeadline)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const int port = portOf(server);
    // More trickling clients than a pool of workers would have.
    std::vector<std::unique_ptr<RawClient>> slow;
    // Forty clients each send only the first letter of "GET" and then keep the head open.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(slow.back()->send("G"));
    }
    const std::string target = dataTarget(QStringLiteral("12345"), QStringLiteral("secret"));
    const auto start = std::chrono::steady_clock::now();
    // This is the rest of a request line after "G". The slow clients feed it one byte per round,
    // with the index wrapping through sent % head.size(). The head therefore never gets the empty
    // line that would end it, and only the server's deadline can close it.
    std::string head = "ET /index.php?do=teleorb HTTP/1.1\r\nHost: a\r\n";
    std::size_t sent = 0;
    // Twelve seconds at one byte per 500 ms round comes to about 24 bytes per client. Each head is
    // still unfinished when the ten-second deadline named below falls due.
    while (std::chrono::steady_clock::now() - start < 12s) {
        // A byte every half second from each slow client ...
        for (auto& c : slow)
            c->send(std::string(1, head[sent % head.size()]));
        ++sent;
        // ... while a normal client is answered at once.
        const auto asked = std::chrono::steady_clock::now();
        // Each round a fresh client must get a full data answer within one second while all forty
        // slow heads stay connected.
        RawClient normal(port);
        ASSERT_TRUE(normal.send(getRequest(target)));
        EXPECT_EQ(normal.read().type(), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        std::this_thread::sleep_for(500ms);
    }
    // Ten seconds after its first byte every slow head was refused.
    for (auto& c : slow) {
        // The 408 was sent when the deadline passed, so it waits in the socket to be read now,
        // after the trickle loop has ended.
        RawClient::Reply r = c->read();
        EXPECT_EQ(r.status, 408);
        EXPECT_TRUE(c->closedWithin(2000));
    }
}

TEST_F(OrbServeUse, OversizedRequestsAreRefusedUnread)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const int port = portOf(server);
    {
        // A 300 MB body: the answer comes after the head, the body is never read.
        RawClient c(port);
        // The request declares a body of 300000000 bytes. The server must answer 400 and close
        // after reading only the head.
        ASSERT_TRUE(c.send(getRequest("/index.php?do=teleorb&checkver=1", "Content-Length: 300000000\r\n")));
        // 1 << 20 is 1048576 bytes, and four of them are sent without checking send's result,
        // because the server may already have closed the socket.
        std::string megabyte(1 << 20, 'b');
        for (int i = 0; i < 4; ++i)
            c.send(megabyte);
        RawClient::Reply r = c.read();
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(r.closes());
    }
    {
        // 40,000 headers of 4 KB: refused once the head outgrows its cap.
        RawClient c(port);
        // Each filler line is 10 + 4096 + 2 = 4108 bytes, so 40000 of them would be about 164 MB.
        // The empty loop stops at the first failed send, once the server has refused and closed.
        std::string line = "X-Filler: " + std::string(4096, 'h') + "\r\n";
        c.send("GET /index.php?do=teleorb&checkver=1 HTTP/1.1\r\nHost: a\r\n");
        for (int i = 0; i < 40000 && c.send(line); ++i) {
        }
        // This 431 comes from the HTTP engine, whose log line is checked separately at the end.
        EXPECT_EQ(c.read().status, 431);
    }
    {
        RawClient c(port);
        // A target with 20000 'a's in its query is too long, so the answer is 414.
        c.send(getRequest("/index.php?do=teleorb&x=" + std::string(20000, 'a')));
        EXPECT_EQ(c.read().status, 414);
    }
    {
        RawClient c(port);
        // A POST must be answered 405, and the head must name the methods that are allowed.
        c.send("POST /index.php?do=teleorb HTTP/1.1\r\nHost: a\r\n\r\n");
        RawClient::Reply r = c.read();
        EXPECT_EQ(r.status, 405);
        EXPECT_NE(r.head.find("Allow: GET, HEAD"), std::string::npos);
    }
    // Every refusal of the server's is logged with the peer's address; the
    // head too large for the HTTP engine is in the engine's own line. A
    // line is written once its answer has gone, so the last one may still
    // be on its way.
    QStringList refusals;
    QElapsedTimer waited;
    waited.start();
    // The while condition sleeps 20 ms through the comma expression (QThread::msleep(20), true).
    // It sleeps only when fewer than three refusals are seen and less than 5000 ms have passed, so
    // it never sleeps after the last check.
    do {
        refusals.clear();
        // A line counts as a refusal when a closing quote is followed by a space and a 4, which is
        // a 4xx status right after the quoted request.
        for (const QString& line : QString::fromUtf8(server.log()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.contains(QLatin1String("\" 4")))
                refusals << line;
        }
    } while (refusals.size() < 3 && waited.elapsed() < 5000 && (QThread::msleep(20), true));
    // Three lines are expected, for the 400, the 414 and the 405. The 431 is logged by the engine
    // in its own form, which this pattern does not match.
    EXPECT_EQ(refusals.size(), 3);
    for (const QString& line : refusals)
        EXPECT_TRUE(line.contains(QLatin1String(" 127.0.0.1 \""))) << qPrintable(line);
    EXPECT_TRUE(server.log().contains("orbserve: http: Error processing request (HTTP response code is 431"))
        << server.log().constData();
}

TEST_F(OrbServeUse, TheLogMasksEscapesAndNamesThePeer)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const std::string digest = accountDigest(QStringLiteral("secret")).toStdString();
    // Each request carries the digest as a pass value in a different disguise: after a second '?',
    // after escape and bell bytes, under a percent-encoded name, or behind a 9000-byte value. None
    // of these forms may leave the digest readable in the log.
    const std::string sent[] = {
        // Refused by the server (two '?', a control byte), yet masked.
        "GET /index.php?do=teleorb?pass=" + digest + "&tvc=0 HTTP/1.1\r\n\r\n",
        "GET /index.php?do=teleorb&x=\x1b[2J\x07&pass=" + digest + " HTTP/1.1\r\n\r\n",
        "GET /index.php?do=teleorb&tvc=0&login=12345&pa%73s=" + digest + " HTTP/1.1\r\n\r\n",
        "GET /index.php?do=teleorb&x=" + std::string(9000, 'x') + "&pass=" + digest + " HTTP/1.1\r\n\r\n",
    };
    // Each request goes on its own connection, and any nonzero status shows the server answered
    // before closing. None of them sends a Host line.
    for (const std::string& request : sent) {
        RawClient c(portOf(server));
        c.send(request);
        EXPECT_NE(c.read().status, 0);
    }
    // The log is read only after loggedTargets(4) returns, with all four requests sent.
    server.loggedTargets(4);
    const QByteArray log = server.log();
    EXPECT_FALSE(log.contains(QByteArray::fromStdString(digest))) << log.constData();
    // Raw escape and bell bytes must never reach the log file. The next check requires them to
    // appear spelled out as text escapes instead.
    EXPECT_FALSE(log.contains('\x1b'));
    EXPECT_FALSE(log.contains('\x07'));
    EXPECT_TRUE(log.contains("\\x1b[2J\\x07"));
    // Every non-empty line, refusals included, must carry the peer address between spaces before
    // the quoted request.
    for (const QByteArray& line : log.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.contains(" 127.0.0.1 \"")) << line.constData();
        }
    }
}

TEST_F(OrbServeUse, AnAnswerKeepsItsFileWhenItIsSwapped)
{
    // Large enough that most of it is still on disk when the swap comes.
    QByteArray big = "ORB\x01SOL" + QByteArray(16 << 20, 'o') + QByteArray("crc!tail", 8);
    QByteArray other = big;
    // The other file keeps the same start and tail but has 'n' in between, so any byte taken from
    // it would show in the body.
    other.replace(7, 16 << 20, QByteArray(16 << 20, 'n'));
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("chanels.dat"), big));
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("next.dat"), other));
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    RawClient c(portOf(server), 16384);
    ASSERT_TRUE(c.send(getRequest(dataTarget(QStringLiteral("12345"), QStringLiteral("secret")))));
    // After 50 ms the served file is removed and next.dat is renamed over its name, while the
    // answer is still being drained.
    std::thread swap([&] {
        std::this_thread::sleep_for(50ms);
        QFile::remove(root + QStringLiteral("chanels.dat"));
        QFile::rename(root + QStringLiteral("next.dat"), root + QStringLiteral("chanels.dat"));
    });
    // c.read(1) drains the answer slowly, on the client built with 16384 as its second argument,
    // and the swap happens during that read.
    RawClient::Reply r = c.read(1);  // a slow reader
    swap.join();
    // The whole answer must be the old file: N - 7 + 13 bytes, with everything after the 13-byte
    // head equal to big from byte 7 on, and no 'n' at all.
    ASSERT_EQ(r.body.size(), std::size_t(big.size() - 7 + 13));
    EXPECT_TRUE(r.body.substr(13) == big.mid(7).toStdString());
}

// A settled data file's answer is kept in memory; every way of changing
// the file (a rename over it, a rewrite in place, a link) is seen by the
// next request, and a client holding the same file is told so.
TEST_F(OrbServeUse, AKeptAnswerFollowsEveryChangeOfItsFile)
{
    const QByteArray days[2] = {demoTvFile(14, 7), demoTvFile(15, 7)};
    const QString file = root + QStringLiteral("chanels.dat");
    ASSERT_TRUE(writeWholeFile(file, days[0]));
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    // Each call opens a fresh connection and sends the one-day data request, with a data stamp
    // when one is given.
    auto ask = [&](const DataStamp& stamp = {}) {
        DataRequest request;
        request.stamp = stamp;
        request.login = QStringLiteral("12345");
        request.pass = accountDigest(QStringLiteral("secret"));
        request.fromYear = request.toYear = 2026;
        request.fromMonth = request.toMonth = 12;
        request.fromDay = request.toDay = 16;
        RawClient c(portOf(server));
        c.send(getRequest(dataRequestPath(request).toStdString()));
        return c.read();
    };
    // True only for a type-3 answer whose bytes after the 13-byte head equal the given day from
    // its byte 7 on.
    auto served = [&](const QByteArray& day) {
        const RawClient::Reply r = ask();
        return r.type() == 3 && r.body.size() > 13 && r.body.substr(13) == day.mid(7).toStdString();
    };
    // Only a file left alone for a while is kept.
    std::this_thread::sleep_for(2100ms);
    // After the 2.1 s wait the file counts as settled. It is asked for twice so that the second
    // answer can come from the kept copy.
    EXPECT_TRUE(served(days[0]));
    EXPECT_TRUE(served(days[0]));
    // A request carrying the stamp of the file now on disk gets type 0, code 2, which gives 0 * 10
    // + 2 = 2: the client already holds this file.
    const RawClient::Reply same = ask(readDataStamp(file));
    EXPECT_EQ(same.type() * 10 + same.code(), 2);

    const QString next = root + QStringLiteral("chanels.next");
    ASSERT_TRUE(writeWholeFile(next, days[1]));
    // The rename puts a new file under the same name. The next request must see days[1] even
    // though days[0]'s answer was being kept.
    ASSERT_EQ(::rename(qPrintable(next), qPrintable(file)), 0);
    EXPECT_TRUE(served(days[1])) << "renamed over";

    // days[1] is left alone long enough to be kept in turn before it is rewritten.
    std::this_thread::sleep_for(2100ms);
    EXPECT_TRUE(served(days[1]));
    {
        // Truncating and writing keeps the same path and file. Only the content changes, and the
        // next request must still get days[0].
        QFile inPlace(file);
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(inPlace.write(days[0]), days[0].size());
    }
    EXPECT_TRUE(served(days[0])) << "rewritten in place";

    // The file moves to today.dat, and chanels.dat becomes a relative link to it. The link stays
    // inside the root, so the same bytes are served.
    ASSERT_TRUE(QFile::rename(file, root + QStringLiteral("today.dat")));
    ASSERT_TRUE(QFile::link(QStringLiteral("today.dat"), file));
    EXPECT_TRUE(served(days[0])) << "a link inside the root";
    QTemporaryDir elsewhere;
    ASSERT_TRUE(writeWholeFile(elsewhere.path() + QStringLiteral("/other.dat"), days[1]));
    ASSERT_TRUE(QFile::remove(file));
    // Now chanels.dat links to a file in another temporary directory. The answer must be type 0,
    // code 3 (0 * 10 + 3 = 3), not the linked bytes.
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/other.dat"), file));
    const RawClient::Reply out = ask();
    EXPECT_EQ(out.type() * 10 + out.code(), 3) << "a link out of the root";
}

TEST_F(OrbServeUse, LinksOutOfTheRootAreRefused)
{
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.path() + QStringLiteral("/secret");
    ASSERT_TRUE(writeWholeFile(secret, "not the publisher's to give\n"));
    // logopak.dll in the root is a link to a file outside it.
    ASSERT_TRUE(QFile::link(secret, root + QStringLiteral("logopak.dll")));
    // A link inside the root is the publisher's own choice and works.
    QDir().mkpath(root + QStringLiteral("days"));
    // The listing moves into days/16.dat, and chanels.dat becomes a relative link to it, so data
    // requests still resolve inside the root.
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("chanels.dat"), root + QStringLiteral("days/16.dat")));
    ASSERT_TRUE(QFile::link(QStringLiteral("days/16.dat"), root + QStringLiteral("chanels.dat")));
    ASSERT_TRUE(QFile::link(secret, root + QStringLiteral("cinema.dat")));
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    RawClient c(portOf(server));
    // The getfile request meets logopak.dll leading outside the root. It gets type 0, code 1, and
    // no byte of the outside file may appear in the body.
    c.send(getRequest("/index.php?do=teleorb&ver=200&type=1056&getfile=1"));
    RawClient::Reply r = c.read();
    EXPECT_EQ(r.type(), 0);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.body.find("publisher's"), std::string::npos);
    // The view-2 data request gets type 0, code 3 while cinema.dat links outside the root. The log
    // check below names cinema.dat as refused.
    c.send(getRequest(dataTarget(QStringLiteral("12345"), QStringLiteral("secret"), 2)));
    r = c.read();
    EXPECT_EQ(r.type(), 0);
    EXPECT_EQ(r.code(), 3);
    // The view-1 request follows chanels.dat through its link inside the root and is served
    // normally.
    c.send(getRequest(dataTarget(QStringLiteral("12345"), QStringLiteral("secret"))));
    EXPECT_EQ(c.read().type(), 3);
    // The log is read only after loggedTargets(3) returns, with all three requests sent.
    server.loggedTargets(3);
    const QByteArray log = server.log();
    EXPECT_TRUE(log.contains("orbserve: logopak.dll leads out of the root: refused")) << log.constData();
    EXPECT_TRUE(log.contains("orbserve: cinema.dat leads out of the root: refused"));
}

TEST_F(OrbServeUse, TheAccountsFileIsReadAgainWhenItChanges)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    auto ask = [&](const char* login, const char* password) {
        RawClient c(portOf(server));
        c.send(getRequest(dataTarget(QString::fromLatin1(login), QString::fromLatin1(password))));
        RawClient::Reply r = c.read();
        return r.type() * 10 + r.code();
    };
    // 31 means type 3, code 1, a served answer. Login 777 is not in the file yet, so it gets type
    // 0, code 3, which gives 3.
    EXPECT_EQ(ask("12345", "secret"), 31);
    EXPECT_EQ(ask("777", "new"), 3);
    // Replaced by a rename, as an editor or a sync tool does.
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("accounts.new"),
                               "# a comment\n777:" + accountDigest(QStringLiteral("new")).toLower().toLatin1() + "\r\n"));
    ASSERT_TRUE(::rename(qPrintable(root + QStringLiteral("accounts.new")), qPrintable(root + QStringLiteral("accounts"))) == 0);
    int got = 0;
    // The reload may take a while, so the request is retried up to 50 times, 100 ms apart, about
    // five seconds in all.
    for (int i = 0; i < 50 && (got = ask("777", "new")) != 31; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(got, 31);
    // The new file replaced the old one whole, so login 12345 no longer gets in.
    EXPECT_EQ(ask("12345", "secret"), 3);
}

TEST_F(OrbServeUse, TheServedFilesSwappedUnderLoadGiveNoFailedOrMixedAnswer)
{
    // Two days of listings, each a whole file; every answer must be one of them.
    const QByteArray days[2] = {demoTvFile(14, 7), demoTvFile(15, 7)};
    ASSERT_NE(days[0], days[1]);
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("chanels.dat"), days[0]));
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const int port = portOf(server);
    const std::string target = dataTarget(QStringLiteral("12345"), QStringLiteral("secret"));
    // These flags and counters are shared by the six client threads and the main thread, which
    // sets done after the last swap.
    std::atomic<bool> done{false};
    std::atomic<int> answers{0}, failed{0}, mixed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&] {
            RawClient c(port);
            while (!done) {
                RawClient::Reply r;
                // Each thread keeps one connection open. The first failed send, non-200 status or
                // non-type-3 answer counts once in failed and ends that thread.
                if (!c.send(getRequest(target)) || (r = c.read()).status != 200 || r.type() != 3) {
                    ++failed;
                    return;
                }
                const std::string body = r.body.substr(13);
                // Any body equal to neither whole listing counts as mixed.
                if (body != days[0].mid(7).toStdString() && body != days[1].mid(7).toStdString())
                    ++mixed;
                ++answers;
            }
        });
    }
    // Ten swaps, 150 ms apart, each writes a temporary file and renames it over the served one.
    // swap % 2 alternates days[1], days[0], and so on.
    for (int swap = 1; swap <= 10; ++swap) {
        std::this_thread::sleep_for(150ms);
        const QString next = root + QStringLiteral("chanels.next");
        ASSERT_TRUE(writeWholeFile(next, days[swap % 2]));
        ASSERT_EQ(::rename(qPrintable(next), qPrintable(root + QStringLiteral("chanels.dat"))), 0);
    }
    std::this_thread::sleep_for(150ms);
    done = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mixed, 0);
    // Over about 1.65 s, six clients must have been answered more than ten times in all.
    EXPECT_GT(answers, 10);
}

// The server's threads, from /proc.
int threadsOf(qint64 pid)
{
    // Reads /proc/<pid>/status. mid(8) skips the eight characters of "Threads:" and the rest is
    // parsed as the count. The result is -1 when the file can't be opened or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Waits for a line of the log that holds text.
bool logHas(const OrbServe& server, const char* text, int ms = 5000)
{
    // Polls every 20 ms and returns true as soon as the text appears anywhere in the log, or false
    // once ms milliseconds (5000 by default) have passed.
    QElapsedTimer waited;
    waited.start();
    while (!server.log().contains(text)) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST_F(OrbServeUse, RequestsAreReadAsRfc9112Says)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    const std::string check = "/index.php?do=teleorb&checkver=1";
    // Each case pairs a raw request with the status it must get. The 200 cases also expect the
    // checkver answer, type 0 and code 1.
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"empty lines before the request", "\r\n\r\nGET " + check + " HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"the absolute form", "GET http://127.0.0.1" + check + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
        {"HTTP/1.0 without a Host", "GET " + check + " HTTP/1.0\r\n\r\n", 200},
        {"bare line feeds", "GET " + check + " HTTP/1.1\nHost: a\n\n", 200},
        {"HTTP/1.1 without a Host", "GET " + check + " HTTP/1.1\r\n\r\n", 400},
        {"two Host lines", "GET " + check + " HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"a bare CR in a value", "GET " + check + " HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n", 400},
        {"an escape in a value", "GET " + check + " HTTP/1.1\r\nHost: a\r\nX: \x1b[2J\r\n\r\n", 400},
        {"a body", "GET " + check + " HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc", 400},
        {"HTTP/2 text", "GET " + check + " HTTP/2.0\r\n\r\n", 505},
    };
    // Each case gets a fresh connection, so the close after one refusal cannot affect the next
    // case.
    for (const auto& c : cases) {
        RawClient client(portOf(server));
        ASSERT_TRUE(client.send(c.request)) << c.what;
        RawClient::Reply r = client.read();
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(r.type(), 0) << c.what;
            EXPECT_EQ(r.code(), 1) << c.what;
        } else {
            // Every refused request must also see its connection closed within 2000 ms.
            EXPECT_TRUE(client.closedWithin(2000)) << c.what;
        }
    }
}

TEST_F(OrbServeUse, PastItsLimitsAClientGetsA503AfterItsRequest)
{
    // The server is started once with four connections in all and once with four per address, and
    // each case gives the log text expected for it.
    const struct {
        QStringList limit;
        const char* logged;
    } cases[] = {
        {{QStringLiteral("--connections"), QStringLiteral("4")}, "beyond the limit (4 in all"},
        {{QStringLiteral("--per-address"), QStringLiteral("4")}, "4 from one address) answered 503"},
    };
    for (const auto& c : cases) {
        OrbServe server(root, c.limit);
        ASSERT_FALSE(server.url().isEmpty());
        std::vector<std::unique_ptr<RawClient>> held;
        // Four clients each get a 200 and keep their connections open, which fills the limit.
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawClient>(portOf(server)));
            ASSERT_TRUE(held.back()->send(getRequest("/index.php?do=teleorb&checkver=1")));
            EXPECT_EQ(held.back()->read().status, 200);
        }
        // The fifth connection is still allowed to send its request. Only then does it get a 503
        // that announces the close, and the socket is shut.
        RawClient beyond(portOf(server));
        ASSERT_TRUE(beyond.send(getRequest("/index.php?do=teleorb&checkver=1")));
        RawClient::Reply r = beyond.read();
        EXPECT_EQ(r.status, 503) << qPrintable(c.limit.join(u' '));
        EXPECT_TRUE(r.closes());
        EXPECT_TRUE(beyond.closedWithin(2000));
        // Those within the limit go on.
        ASSERT_TRUE(held[0]->send(getRequest("/index.php?do=teleorb&checkver=1")));
        EXPECT_EQ(held[0]->read().status, 200);
        EXPECT_TRUE(logHas(server, c.logged)) << server.log().constData();
    }
}

TEST_F(OrbServeUse, ADescriptorLimitLowersTheConnectionLimitNeverAnAnswer)
{
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("versions"), "program=1\nlogos=107\n"));
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("logopak.dll"), QByteArray(300, 'l')));
    // What a service gets by default, and less: room for 80 connections.
    OrbServe server(root, {QStringLiteral("--per-address"), QStringLiteral("10000")}, [] {
        rlimit few{400, 400};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_TRUE(logHas(server, "orbserve: the descriptor limit 400 allows 80 connections of 10000"))
        << server.log().constData();
    const int port = portOf(server);
    // This connection is made and answered before the flood, so it holds one of the 80 places.
    RawClient early(port);
    ASSERT_TRUE(early.send(getRequest("/index.php?do=teleorb&checkver=1&tv=0")));
    EXPECT_EQ(early.read().code(), 1);
    std::vector<std::unique_ptr<RawClient>> idle;
    // 300 connections, far more than 80, are opened and left idle.
    for (int i = 0; i < 300; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    QThread::msleep(300);
    // The connection made before keeps getting the right answers.
    const std::string target = dataTarget(QStringLiteral("12345"), QStringLiteral("secret"));
    // The early connection alternates a data request, expecting 31 (type 3, code 1), and a check,
    // expecting 11 (type 1, code 1).
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(early.send(getRequest(target)));
        RawClient::Reply r = early.read();
        EXPECT_EQ(r.type() * 10 + r.code(), 31);
        ASSERT_TRUE(early.send(getRequest("/index.php?do=teleorb&checkver=1&tv=0")));
        r = early.read();
        EXPECT_EQ(r.type() * 10 + r.code(), 11);
    }
    // A new one is refused with a 503 or not taken at all: never a wrong answer.
    RawClient late(port);
    // A new connection may fail to send at all. When it does send, the only allowed results are a
    // 503 or no answer, which reads as status 0.
    if (late.send(getRequest(target))) {
        RawClient::Reply r = late.read();
        EXPECT_TRUE(r.status == 503 || r.status == 0) << r.status;
    }
}

TEST_F(OrbServeUse, IdleConnectionsHoldNoThreadsOfTheirOwn)
{
    OrbServe server(root, {QStringLiteral("--per-address"), QStringLiteral("10000")});
    ASSERT_FALSE(server.url().isEmpty());
    const int port = portOf(server);
    // The count is taken before any idle connection exists, as the baseline.
    const int before = threadsOf(server.pid());
    std::vector<std::unique_ptr<RawClient>> idle;
    // 600 connections are opened, allowed by the per-address limit of 10000 given above.
    for (int i = 0; i < 600; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    QThread::msleep(300);
    // After 300 ms the server must run no more threads than before, so idle sockets cost no thread
    // each.
    EXPECT_LE(threadsOf(server.pid()), before);
    RawClient normal(port);
    ASSERT_TRUE(normal.send(getRequest(dataTarget(QStringLiteral("12345"), QStringLiteral("secret")))));
    EXPECT_EQ(normal.read().type(), 3);
}

TEST_F(OrbServeUse, ConcurrentUpdateChecksAllGetTheirOffer)
{
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("versions"), "program=1\nlogos=107\n"));
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("logopak.dll"), QByteArray(300, 'l')));
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    std::atomic<int> right{0}, wrong{0};
    std::vector<std::thread> clients;
    // Eight threads send 250 requests each over their own keep-alive connections, 2000 in all.
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&] {
            RawClient c(portOf(server));
            for (int i = 0; i < 250; ++i) {
                if (!c.send(getRequest("/index.php?do=teleorb&ver=200&checkver=1&tv=100"))) {
                    ++wrong;
                    return;
                }
                RawClient::Reply r = c.read();
                // The conditional picks which counter to increment, so any reply other than type
                // 1, code 1 counts as wrong.
                ++(r.type() == 1 && r.code() == 1 ? right : wrong);
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(right, 8 * 250);
    // Threads writing at once leave every log line whole.
    server.loggedTargets(8 * 250);
    int whole = 0;
    // A log line counts as whole only if it ends with the exact quoted request and " 200 1/1". A
    // line broken by another thread's write would fail that, so 2000 whole lines are needed.
    for (const QByteArray& line : server.log().split('\n'))
        if (line.endsWith(" \"GET /index.php?do=teleorb&ver=200&checkver=1&tv=100\" 200 1/1"))
            ++whole;
    EXPECT_EQ(whole, 8 * 250);
}

TEST_F(OrbServeUse, ClientsThatNeverReadAreLetGoAndStarveNobody)
{
    // A 4 MiB listing is far more than the 4096 given to each stalled client can take.
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("chanels.dat"),
                               "ORB\x01SOL" + QByteArray(4 << 20, 'o') + QByteArray("crc!tail", 8)));
    OrbServe server(root, {QStringLiteral("--idle"), QStringLiteral("2")});
    ASSERT_FALSE(server.url().isEmpty());
    const int port = portOf(server);
    const int threads = threadsOf(server.pid());
    const std::string target = dataTarget(QStringLiteral("12345"), QStringLiteral("secret"));
    // Twenty pipelined data requests are sent in one string. Each stalled client sends them all
    // and never reads.
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += getRequest(target);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(std::make_unique<RawClient>(port, 4096));
        ASSERT_TRUE(stalled.back()->send(twenty));
    }
    // Others are answered meanwhile, and no thread is taken per reader.
    for (int i = 0; i < 5; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        RawClient normal(port);
        ASSERT_TRUE(normal.send(getRequest("/index.php?do=teleorb&checkver=1")));
        EXPECT_EQ(normal.read().status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        std::this_thread::sleep_for(200ms);
    }
    // Stalled writers must not add threads beyond the count taken right after start.
    EXPECT_LE(threadsOf(server.pid()), threads);
    // The stalled file answers end once they made no progress for the
    // stall limit, and the log says so.
    QElapsedTimer waited;
    waited.start();
    // Waits up to 8000 ms, polling every 100 ms, for 40 lines ending " 3/1 cut:stalled".
    while (server.log().count(" 3/1 cut:stalled\n") < 40 && waited.elapsed() < 8000)
        QThread::msleep(100);
    // Exactly 40 such lines: one per stalled client, not one per pipelined request. On failure
    // only the last 2000 bytes of the log are shown.
    EXPECT_EQ(server.log().count(" 3/1 cut:stalled\n"), 40) << server.log().right(2000).constData();
}

TEST_F(OrbServeUse, SighupOpensTheLogAgain)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    auto ask = [&] {
        RawClient c(portOf(server));
        c.send(getRequest("/index.php?do=teleorb&checkver=1"));
        return c.read().status;
    };
    EXPECT_EQ(ask(), 200);
    // The first request's line must be in the file before it is moved.
    server.loggedTargets(1);
    // As logrotate does: the log moved away, then the signal.
    const QString rotated = server.logPath() + QStringLiteral(".1");
    // The file is renamed, and then SIGHUP is sent. The first request stays in the renamed file,
    // and the next line must go to a new file at the old path.
    ASSERT_TRUE(QFile::rename(server.logPath(), rotated));
    ASSERT_EQ(::kill(pid_t(server.pid()), SIGHUP), 0);
    QThread::msleep(300);
    EXPECT_EQ(ask(), 200);
    server.loggedTargets(1);
    // Exactly one request line in each file shows that nothing was lost or written twice across
    // the reopen.
    EXPECT_EQ(readWholeFile(rotated).count("checkver=1"), 1);
    EXPECT_EQ(server.log().count("checkver=1"), 1);
    // Signal 0 delivers nothing and only checks that the process still exists.
    EXPECT_EQ(::kill(pid_t(server.pid()), 0), 0);  // still running
}

TEST_F(OrbServeUse, TheAccountsFileGoneAnswersBusyAndARewriteRefusesNobody)
{
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    auto ask = [&] {
        RawClient c(portOf(server));
        c.send(getRequest(dataTarget(QStringLiteral("12345"), QStringLiteral("secret"))));
        RawClient::Reply r = c.read();
        return r.type() * 10 + r.code();
    };
    EXPECT_EQ(ask(), 31);
    const QString accounts = root + QStringLiteral("accounts");
    // The accounts file is moved away. The request is retried up to 30 times, 100 ms apart, until
    // the answer stops being 31.
    ASSERT_TRUE(QFile::rename(accounts, accounts + QStringLiteral(".away")));
    int got = 31;
    for (int i = 0; i < 30 && (got = ask()) == 31; ++i)
        std::this_thread::sleep_for(100ms);
    // 0 is type 0, code 0, which the test counts as busy rather than as a refused login.
    EXPECT_EQ(got, 0);  // busy, not refused
    EXPECT_TRUE(logHas(server, "orbserve: accounts: ")) << server.log().constData();
    EXPECT_TRUE(server.log().contains("No such file or directory"));
    // Once the file is back, polling waits again until the answer is 31.
    ASSERT_TRUE(QFile::rename(accounts + QStringLiteral(".away"), accounts));
    for (int i = 0; i < 30 && (got = ask()) != 31; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(got, 31);

    // Written over in place for two seconds, our account last: the old
    // accounts answer until the new file is whole.
    QByteArray lines;
    // Each line is 6 digits, a colon, 32 'A's and a newline, 40 bytes. 20000 of them make 800000
    // bytes, with our account appended last.
    for (int i = 0; i < 20000; ++i)
        lines += QByteArray::number(100000 + i) + ':' + QByteArray(32, 'A') + '\n';
    lines += "12345:" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n";
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        QFile f(accounts);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // piece is a twentieth of the size plus one, so the file is written in 20 flushed
            // pieces 100 ms apart, about two seconds in all.
            const qsizetype piece = lines.size() / 20 + 1;
            for (qsizetype at = 0; at < lines.size(); at += piece) {
                f.write(lines.mid(at, piece));
                f.flush();
                std::this_thread::sleep_for(100ms);
            }
        }
        writing = false;
    });
    int refused = 0, asked = 0;
    // The file is asked about every 20 ms while it is half written. Our account only arrives with
    // the last piece, so any answer other than 31 means a partial file was used.
    while (writing) {
        refused += ask() != 31;
        ++asked;
        std::this_thread::sleep_for(20ms);
    }
    writer.join();
    EXPECT_EQ(refused, 0) << asked;
    EXPECT_EQ(ask(), 31);
}

TEST(OrbServeCommand, HelpAndVersionGoToStandardOutput)
{
    // Each case gives the arguments, the exit code, text that standard output must contain, and
    // the whole of standard error when that is not null.
    const struct {
        QStringList args;
        int exitCode;
        const char* stdoutHas;
        const char* stderrIs;  // the whole of it, when not null
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: orbserve", ""},
        {{QStringLiteral("--version")}, 0, "orbserve (Orbiscope) ", ""},
        {{QStringLiteral("--version")}, 0, "\nCopyright (C) 2026 Orbiscope developers\nLicense: GPL-3.0-or-later\n", ""},
        {{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--help")}, 0, "--accounts", ""},
        // The test modes are not in the server people install.
        {{QStringLiteral("--hostile"), QStringLiteral("busy")}, 2, "",
         "orbserve: unknown option '--hostile'; see 'orbserve --help'\n"},
        {{QStringLiteral("--bogus")}, 2, "", "orbserve: unknown option '--bogus'; see 'orbserve --help'\n"},
        {{QStringLiteral("--port"), QStringLiteral("70000")}, 2, "",
         "orbserve: --port: '70000' is not a valid N; see 'orbserve --help'\n"},
        {{QStringLiteral("--root")}, 2, "", "orbserve: --root needs a value; see 'orbserve --help'\n"},
        {{QStringLiteral("accounts"), QStringLiteral("frobnicate")}, 2, "", nullptr},
    };
    // Each case runs the built program with a 10-second limit. On any nonzero exit, standard
    // output must stay empty.
    for (const auto& c : cases) {
        QProcess p;
        p.start(buildProgramFolder() + QStringLiteral("orbserve"), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << qPrintable(c.args.join(u' '));
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_TRUE(out.contains(c.stdoutHas)) << qPrintable(c.args.join(u' ')) << out.constData();
        if (c.stderrIs) {
            EXPECT_EQ(p.readAllStandardError(), c.stderrIs) << qPrintable(c.args.join(u' '));
        }
        if (c.exitCode) {
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

TEST(OrbServeCommand, OutputThatCantBeWrittenFailsWithAMessage)
{
    // Writes to /dev/full always fail. For both options the program must see the failed write,
    // exit with 1 and explain on standard error.
    for (const char* option : {"--help", "--version"}) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(buildProgramFolder() + QStringLiteral("orbserve"), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 1) << option;
        EXPECT_TRUE(p.readAllStandardError().startsWith("orbserve: can't write the output: ")) << option;
    }
}

}  // namespace
