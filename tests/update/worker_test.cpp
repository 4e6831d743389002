// The download worker against a real orbserve on 127.0.0.1, well-behaved and
// hostile.
#include "platform/filewriter.h"
#include "platform/oledate.h"
#include "serverfixture.h"
#include "testsupport.h"
#include "update/downloadworker.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/updatestatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Each test gets a fresh scratch home with the user's data folder "ORBBase" and a "publisher"
// folder that an OrbServe process serves from. The fixture gives the publisher side an account and
// a versions file, and each test adds the files to serve.
class Worker : public ::testing::Test {
protected:
    Worker() : home_(true)
    {
        QDir().mkpath(data());
        QDir().mkpath(publisher());
        // The key pair stays in keys_ so the signed-code test can sign files with its private
        // half; only the trusted file is copied to where the worker looks for it.
        keys_ = makeTestKeys(home_.path(), QStringLiteral("publisher"));
        QFile::copy(keys_.trusted, home_.file(QString::fromLatin1(kTrustedKeysName)));
        // Account 12345 with the digest of "secret" is the one job() sends. The tests below show
        // that a wrong password or an unknown login is answered as having no data, not as an
        // error.
        writeWholeFile(publisher() + QStringLiteral("/accounts"),
                       "# login:password digest\n12345:" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
        // These equal the ver=200 and tv=105 that a check request sends, so a check finds no
        // update until a test rewrites this file.
        writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=105\n");
    }
    QString data() const { return home_.file(QStringLiteral("ORBBase")); }
    QString dataFile(const char* name) const { return data() + u'/' + QString::fromLatin1(name); }
    QString publisher() const { return home_.file(QStringLiteral("publisher")); }

    // View 1 asks for the TV file chanels.dat and view 2 for cinema.dat, as the files each one
    // stores in the tests below show.
    DownloadJob job(const QString& server, int kind = kRequestData, int view = 1)
    {
        return testJob(home_.path(), server, kind, view);
    }

    // Files of the data folder other than the category files.
    QStringList leftovers() const
    {
        // A download that succeeds leaves "_chanels.dat" or "_cinema.dat" here, so an empty list
        // after a failure means no partial or temporary file survived.
        QStringList names = QDir(data()).entryList(QDir::Files);
        names.removeAll(QStringLiteral("chanels.dat"));
        names.removeAll(QStringLiteral("cinema.dat"));
        return names;
    }

    ScratchHome home_;
    TestKeys keys_;
};

// A fresh download is stored beside the held file under a leading underscore and is reported with
// update mode 1.
TEST_F(Worker, TvAndCinemaDownloadsStoreTheServedFiles)
{
    QByteArray tv = demoTvFile();
    QByteArray cinema = cinemaFile();
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), tv);
    writeWholeFile(publisher() + QStringLiteral("/cinema.dat"), cinema);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());

    RecordingHost host;
    DownloadOutcome out = runDownload(job(server.url()), host);
    EXPECT_EQ(out.status, kStatusLoaded);
    EXPECT_EQ(out.updateMode, 1);
    EXPECT_EQ(readWholeFile(dataFile("_chanels.dat")), tv) << "the magic, then the body";
    EXPECT_EQ(host.statuses.front(), kStatusLoading);
    // The progress range and its last value are both 7 bytes short of the stored file: a
    // 1,000-byte file would set the bar to 993 and end there.
    EXPECT_EQ(host.range, tv.size() - 7);
    EXPECT_EQ(host.lastProgress, tv.size() - 7);

    RecordingHost cinemaHost;
    // View 2 fetches cinema.dat from the same server and stores it as "_cinema.dat".
    out = runDownload(job(server.url(), kRequestData, 2), cinemaHost);
    EXPECT_EQ(out.status, kStatusLoaded);
    EXPECT_EQ(out.updateMode, 1);
    EXPECT_EQ(readWholeFile(dataFile("_cinema.dat")), cinema);
}

TEST_F(Worker, ADiskFullHalfWayKeepsTheOldFileAndSaysWhy)
{
    QByteArray fresh = demoTvFile();
    QByteArray old = cinemaFile();  // any bytes the user has now
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), fresh);
    writeWholeFile(dataFile("chanels.dat"), old);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());

    // Room for 0 bytes fails on the first write, 5 bytes fails just into the start of the file,
    // and half the file fails in the middle of the body; each must end the same way.
    for (qint64 room : {qint64(0), qint64(5), qint64(fresh.size() / 2)}) {
        SCOPED_TRACE(room);
        // The limit holds for the whole process, so it is lifted right after the run and before
        // any check, and later writes aren't cut short.
        setWriteLimitForTesting(room);
        RecordingHost host;
        DownloadOutcome out = runDownload(job(server.url()), host);
        setWriteLimitForTesting(-1);
        EXPECT_EQ(out.status, kStatusWriteError);
        EXPECT_EQ(statusText(out.status), QStringLiteral("Ошибка записи файла"));
        EXPECT_EQ(out.updateMode, 0);
        // The held file keeps its old bytes and no partial file is left.
        EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), old);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    }
}

// Twenty-four downloads run on their own threads against one server, half of them TV and half
// cinema.
TEST_F(Worker, ManyClientsAtOnceEachGetTheirWholeFile)
{
    const QByteArray tv = demoTvFile();
    const QByteArray cinema = demoCinemaFile();
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), tv);
    writeWholeFile(publisher() + QStringLiteral("/cinema.dat"), cinema);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());

    constexpr int kClients = 24;
    std::vector<DownloadJob> jobs;
    for (int i = 0; i < kClients; ++i) {
        DownloadJob j = job(server.url(), kRequestData, 1 + i % 2);
        // Each client has its own data folder so their output files can't collide.
        j.dataFolder = home_.file(QStringLiteral("client%1").arg(i));
        QDir().mkpath(j.dataFolder);
        jobs.push_back(j);
    }
    // Each thread writes only its own slot, and the slots are read only after every thread is
    // joined; -1 marks a client that never reported.
    std::vector<int> statuses(kClients, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            RecordingHost host;
            statuses[size_t(i)] = runDownload(jobs[size_t(i)], host).status;
        });
    }
    for (std::thread& client : clients)
        client.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statuses[size_t(i)], kStatusLoaded);
        // Even clients asked for view 1 and must hold the TV file; odd ones must hold the cinema
        // file.
        EXPECT_EQ(readWholeFile(jobs[size_t(i)].dataFolder + (i % 2 ? QStringLiteral("/_cinema.dat")
                                                                   : QStringLiteral("/_chanels.dat"))),
                  i % 2 ? cinema : tv);
    }
    // There is one logged request per client, and the password digest the jobs send never shows in
    // the log.
    EXPECT_EQ(server.loggedTargets(kClients).size(), kClients);
    EXPECT_FALSE(server.log().contains(jobs[0].pass.toLatin1()));
}

TEST_F(Worker, SameDataAgainIsCurrentAndAWrongAccountHasNoData)
{
    QByteArray tv = demoTvFile();
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), tv);
    // The held file equals the served one, so the worker reports the data as current instead of
    // storing a copy.
    writeWholeFile(dataFile("chanels.dat"), tv);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());

    RecordingHost host;
    DownloadOutcome out = runDownload(job(server.url()), host);
    EXPECT_EQ(out.status, kStatusLoaded);
    EXPECT_EQ(out.updateMode, 0);
    // The user is told the base is up to date, with an information icon.
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("У Вас актуальная версия базы")});
    EXPECT_EQ(host.icons, std::vector<MessageIcon>{MessageIcon::Information});

    // A wrong password and an unknown login both end as Loaded with update mode 0 and a warning
    // that no data exists for the subscription; neither counts as a loading error.
    for (auto [login, password] : {std::pair{"12345", "wrong"}, std::pair{"999", "secret"}}) {
        DownloadJob j = job(server.url());
        j.login = QString::fromLatin1(login);
        j.pass = accountDigest(QString::fromLatin1(password));
        RecordingHost other;
        out = runDownload(j, other);
        EXPECT_EQ(out.status, kStatusLoaded);
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_EQ(other.messages, QStringList{QStringLiteral("Данные для Вашей подписки отсутствуют")});
        EXPECT_EQ(other.icons, std::vector<MessageIcon>{MessageIcon::Warning});
    }
    // None of the three runs wrote a file, and the held one is unchanged.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), tv);
}

TEST_F(Worker, RequestsAreExactlyTheProtocolsAndThePasswordIsNeverLogged)
{
    QByteArray tv = demoTvFile();
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), tv);
    // The file held: its stamp and channel value come from its last 12 bytes.
    QByteArray held = demoTvFile(10, 5);
    writeWholeFile(dataFile("chanels.dat"), held);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());

    DownloadJob withDays = job(server.url());
    // Setting the days makes the TV request carry fd and td as ISO dates of the first and last
    // day.
    withDays.dayCount = 5;
    withDays.firstDay = oleDateFromParts(2026, 12, 10);
    withDays.lastDay = oleDateFromParts(2026, 12, 14);
    RecordingHost host;
    runDownload(withDays, host);
    RecordingHost cinemaHost;
    // With no cinema.dat held, the cinema request sends sixteen zeros as cic and chn=0.
    runDownload(job(server.url(), kRequestData, 2), cinemaHost);  // no cinema.dat held
    RecordingHost checkHost;
    // A check request carries no account, only checkver=1 and tv=105 after the common part.
    runDownload(job(server.url(), kRequestCheck), checkHost);

    // Reads the little-endian 32-bit value that starts fromEnd bytes before the end of the held
    // file: le32(12) is chn, and le32(8) is the first half of tvc.
    auto le32 = [&](int fromEnd) {
        const auto* p = reinterpret_cast<const unsigned char*>(held.constData() + held.size() - fromEnd);
        return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
    };
    quint64 created = fileCreationTime(dataFile("chanels.dat"));
    // The stamp depends on the held file's creation time, so it can't be predicted where the file
    // system reports none.
    ASSERT_NE(created, 0u);
    // tvc is eight hex digits of le32(8), then eight of the creation time's two 32-bit halves
    // XORed together; a time of 0x0000000100000002 gives 00000003.
    QString stamp = QString::asprintf("%08X%08X", le32(8), quint32(created) ^ quint32(created >> 32));
    // Every request starts with do=teleorb, ver=200 and type=1056, and the pass field shows in the
    // log only as eight stars.
    QStringList expected{
        QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&tvc=%1&login=12345&pass=********&chn=%2"
                       "&fd=2026-12-10&td=2026-12-14")
            .arg(stamp)
            .arg(le32(12)),
        QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&cic=0000000000000000&login=12345&pass=********"
                       "&chn=0&fd=2026-12-16&td=2026-12-16"),
        QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&checkver=1&tv=105"),
    };
    // Lines are written as answers end, which need not be the order of the
    // requests.
    QStringList logged = server.loggedTargets(3);
    logged.sort();
    expected.sort();
    EXPECT_EQ(logged, expected);
    // With the publisher's versions equal to the ones sent, the check tells the user there are no
    // updates.
    EXPECT_EQ(checkHost.messages, QStringList{QStringLiteral("Обновлений нет")});
    // The digest must not appear in the log, checked both as written and against the upper-cased
    // log.
    EXPECT_FALSE(server.log().contains(accountDigest(QStringLiteral("secret")).toLatin1()));
    EXPECT_FALSE(server.log().toUpper().contains(accountDigest(QStringLiteral("secret")).toLatin1()));
}

// Each hostile server mode must end with its own status, show the user no message, and leave both
// held files and the data folder as they were.
TEST_F(Worker, HostileAnswersEndWithTheirStatusAndLeaveNothingBehind)
{
    QByteArray old = demoTvFile(10, 3);
    writeWholeFile(dataFile("chanels.dat"), old);
    writeWholeFile(dataFile("cinema.dat"), cinemaFile("old cinema"));
    QByteArray oldCinema = readWholeFile(dataFile("cinema.dat"));
    QByteArray served = demoTvFile();
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), served);

    // mode is passed to the server after --hostile. A busy answer maps to site-down, and every
    // other mode here maps to a loading error.
    struct Case {
        const char* mode;
        int status;
    } cases[] = {
        {"short-header", kStatusLoadError}, {"short-body", kStatusLoadError}, {"bad-magic", kStatusLoadError},
        {"busy", kStatusSiteDown},          {"unknown-code", kStatusLoadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        OrbServe server(publisher(), {QStringLiteral("--hostile"), QString::fromLatin1(c.mode)});
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        DownloadOutcome out = runDownload(job(server.url()), host);
        EXPECT_EQ(out.status, c.status);
        // The status also carries the matching user text.
        EXPECT_EQ(statusText(out.status), statusText(c.status));
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_TRUE(host.messages.isEmpty());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
        EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), old);
        EXPECT_EQ(readWholeFile(dataFile("cinema.dat")), oldCinema);
    }

    // A header in pieces of 5 and 8 bytes reads as one.
    OrbServe split(publisher(), {QStringLiteral("--hostile"), QStringLiteral("split-header")});
    ASSERT_FALSE(split.url().isEmpty());
    RecordingHost host;
    // The split header still gives a full download, stored as "_chanels.dat" with update mode 1.
    DownloadOutcome out = runDownload(job(split.url()), host);
    EXPECT_EQ(out.status, kStatusLoaded);
    EXPECT_EQ(out.updateMode, 1);
    EXPECT_EQ(readWholeFile(dataFile("_chanels.dat")), served);
}

// The server is started and stopped in an inner scope only to get a port on which nothing listens
// afterwards.
TEST_F(Worker, NothingListensIsAConnectionError)
{
    QString url;
    {
        OrbServe server(publisher());
        url = server.url();
    }
    // The URL is checked after the scope, because it is kept even though the server is gone.
    ASSERT_FALSE(url.isEmpty());
    RecordingHost host;
    DownloadOutcome out = runDownload(job(url), host);
    EXPECT_EQ(out.status, kStatusConnectionError);
    EXPECT_TRUE(leftovers().isEmpty());
}

// Cancelling must work both while body bytes trickle in and while the server sends nothing at all,
// and it must leave the held file and the folder untouched.
TEST_F(Worker, CancelStopsABodyInTheMiddleAndASilentServer)
{
    QByteArray old = demoTvFile(10, 3);
    writeWholeFile(dataFile("chanels.dat"), old);
    {
        OrbServe server(publisher(), {QStringLiteral("--hostile"), QStringLiteral("slow-body")});
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        // The stop is set at 10,000, well under the 50 KB bound checked below.
        host.cancelAt = 10000;
        DownloadOutcome out = runDownload(job(server.url()), host);
        EXPECT_EQ(out.status, kStatusCancelled);
        EXPECT_LT(host.lastProgress, 50 * 1024) << "stopped before the end";
        // After the cancel, the last progress reported is 0, not the point where the download
        // stopped.
        EXPECT_EQ(host.lastProgress, 0) << "the bar goes back to 0";
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    }
    {
        OrbServe server(publisher(), {QStringLiteral("--hostile"), QStringLiteral("silent")});
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        // The flag is set from another thread after half a second, while the worker waits on a
        // server that never answers, so the wait itself must notice it.
        std::thread canceller([&host] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            host.cancel = 1;
        });
        DownloadOutcome out = runDownload(job(server.url()), host);
        canceller.join();
        EXPECT_EQ(out.status, kStatusCancelled);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();

        // Left alone, a silent server ends the download as a loading error.
        DownloadJob shortStall = job(server.url());
        // A one-second stall limit lets the silent server end the run quickly on its own.
        shortStall.stallSeconds = 1;
        RecordingHost waiting;
        out = runDownload(shortStall, waiting);
        EXPECT_EQ(out.status, kStatusLoadError);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    }
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), old);
}

// Signed code offered by a check is fetched only after the user agrees, and any file whose
// signature fails against the trusted keys is deleted.
TEST_F(Worker, OffersDownloadSignedCodeOnlyWhenAccepted)
{
    // A logo module and an installer, signed by the publisher.
    writeWholeFile(home_.file(QStringLiteral("module.bin")), QByteArray(3000, 'm'));
    writeWholeFile(home_.file(QStringLiteral("setup.bin")), QByteArray(5000, 'i'));
    // The 3,000 bytes are signed as logo module version 106, and the 5,000 bytes as installer
    // version 201.
    ASSERT_TRUE(copySigned(home_.file(QStringLiteral("module.bin")), publisher() + QStringLiteral("/logopak.dll"),
                           keys_.privateKey, SignedKind::LogoModule, 106));
    ASSERT_TRUE(copySigned(home_.file(QStringLiteral("setup.bin")), publisher() + QStringLiteral("/teleorb.cab"),
                           keys_.privateKey, SignedKind::Installer, 201));
    // Raising logos to 106 makes the next check offer the logo module.
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=106\n");
    {
        OrbServe server(publisher());
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost declined;
        // With no answers given, the question is declined: nothing is fetched and the mode stays
        // 0.
        DownloadOutcome out = runDownload(job(server.url(), kRequestCheck), declined);
        EXPECT_EQ(declined.questions, QStringList{QStringLiteral("Обновить файл иконок?")});
        EXPECT_EQ(out.status, kStatusLoaded);
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_TRUE(leftovers().isEmpty());

        RecordingHost accepted;
        // Accepting fetches getfile=1, keeps the module as logopak.new without its signature
        // trailer, and reports mode 3.
        accepted.answers = {true};
        out = runDownload(job(server.url(), kRequestCheck), accepted);
        EXPECT_EQ(out.status, kStatusLoaded);
        EXPECT_EQ(out.updateMode, 3);
        EXPECT_EQ(readWholeFile(dataFile("logopak.new")), QByteArray(3000, 'm')) << "verified, trailer cut off";
        EXPECT_TRUE(server.loggedTargets(3).contains(QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&getfile=1")));
        // The file is removed so the leftovers checks further down see an empty folder.
        QFile::remove(dataFile("logopak.new"));
    }

    // A program version of 201 makes the check offer the installer, which is fetched with
    // getfile=2 into teleorb.cab with update mode 2.
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=201\nlogos=106\n");
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    RecordingHost host;
    host.answers = {true};
    DownloadOutcome out = runDownload(job(server.url(), kRequestCheck, 2), host);
    EXPECT_EQ(host.questions, QStringList{QStringLiteral("Вышла новая версия ORB. Обновить?")});
    EXPECT_EQ(out.updateMode, 2);
    EXPECT_EQ(readWholeFile(dataFile("teleorb.cab")), QByteArray(5000, 'i'));
    EXPECT_TRUE(server.loggedTargets(2).contains(QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&getfile=2")));
    QFile::remove(dataFile("teleorb.cab"));

    // One byte changed, a key nobody trusts, or no trusted keys at all: the
    // file is deleted.
    QByteArray signedCab = readWholeFile(publisher() + QStringLiteral("/teleorb.cab"));
    QByteArray tampered = signedCab;
    // Changing byte 100 of the signed file makes its signature fail.
    tampered[100] = 'X';
    TestKeys stranger = makeTestKeys(home_.path(), QStringLiteral("stranger"));
    writeWholeFile(home_.file(QStringLiteral("setup.bin")), QByteArray(5000, 'i'));
    // The same installer, signed by a key that is not in the trusted file.
    copySigned(home_.file(QStringLiteral("setup.bin")), home_.file(QStringLiteral("stranger.cab")),
               stranger.privateKey, SignedKind::Installer, 201);
    struct Case {
        const char* name;
        QByteArray served;
        bool trusted;
    } cases[] = {{"one byte changed", tampered, true},
                 {"an unknown key", readWholeFile(home_.file(QStringLiteral("stranger.cab"))), true},
                 {"no trusted.pem", signedCab, false},
                 {"unsigned", QByteArray(5000, 'i'), true}};
    // Each case replaces the served teleorb.cab on the running server. The accepted download must
    // end as a loading error with mode 0 and no file left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(publisher() + QStringLiteral("/teleorb.cab"), c.served);
        DownloadJob j = job(server.url(), kRequestCheck);
        // The trusted keys now point to a file that does not exist.
        if (!c.trusted)
            j.trustedKeys = home_.file(QStringLiteral("missing.pem"));
        RecordingHost bad;
        bad.answers = {true};
        out = runDownload(j, bad);
        EXPECT_EQ(out.status, kStatusLoadError);
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    }
}

}  // namespace
