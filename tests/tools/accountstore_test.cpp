// orbserve's account stores in a running server: SQLite managed with
// `orbserve accounts`, changes seen at once, a damaged database; and a
// fleet of two servers on one real PostgreSQL that the test starts itself.
#include "httpclient.h"
#include "serverfixture.h"
#include "testsupport.h"
#include "toolrun.h"
#include "update/protocol.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <glob.h>
#include <pwd.h>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

ToolRun orbserveAccounts(const QStringList& args, const QByteArray& input = {})
{
    // "accounts" is placed before the caller's arguments, and input goes to the tool's standard
    // input, for example a password given as "-".
    return runTool(QStringLiteral("orbserve"), QStringList{QStringLiteral("accounts")} + args, input);
}

// The answer's type and code as one number (31: TV data), 0 for none.
int dataAnswer(const OrbServe& server, const char* login, const char* password)
{
    // The password goes into the request as accountDigest of the plain text, never as the text
    // itself.
    DataRequest request;
    request.login = QString::fromLatin1(login);
    request.pass = accountDigest(QString::fromLatin1(password));
    // Each call opens a new connection to the port taken from the server's URL.
    RawClient c(QUrl(server.url()).port());
    c.send(getRequest(dataRequestPath(request).toStdString()));
    RawClient::Reply r = c.read();
    // For example, an answer of type 3 with code 1 gives 3 * 10 + 1 = 31.
    return r.type() * 10 + r.code();
}

class Publisher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // root ends with '/', so file names are appended directly.
        root = dir.path() + u'/';
        ASSERT_TRUE(writeWholeFile(root + QStringLiteral("chanels.dat"), demoTvFile()));
    }
    // `orbserve accounts` on the root's own store.
    ToolRun accounts(const QStringList& args) { return orbserveAccounts(QStringList{QStringLiteral("--root"), root} + args); }
    QTemporaryDir dir;
    QString root;
};

TEST_F(Publisher, SqliteAccountsChangeInARunningServer)
{
    // The account exists in the store before the server starts.
    EXPECT_EQ(accounts({QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")}).exitCode, 0);
    // accounts.db in the root is the default store.
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    // Under this numbering, a wrong password gives 3 rather than the 31 the right one gets.
    EXPECT_EQ(dataAnswer(server, "12345", "wrong"), 3);

    // A password from standard input stays off the command line.
    EXPECT_EQ(orbserveAccounts({QStringLiteral("--accounts"), QStringLiteral("sqlite:") + root + QStringLiteral("accounts.db"),
                                QStringLiteral("add"), QStringLiteral("777"), QStringLiteral("-")},
                               "other\n")
                  .exitCode,
              0);
    // The account was added through an explicit sqlite: URI naming root's accounts.db, and the
    // server that is already running accepts it without a restart.
    EXPECT_EQ(dataAnswer(server, "777", "other"), 31);
    EXPECT_EQ(accounts({QStringLiteral("remove"), QStringLiteral("12345")}).exitCode, 0);
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 3);
    // The second removal finds no such account and exits with 1.
    EXPECT_EQ(accounts({QStringLiteral("remove"), QStringLiteral("12345")}).exitCode, 1);

    const QString file = root + QStringLiteral("import.txt");
    // The import file holds a comment, an uppercase-as-returned digest, a lowercased digest and a
    // short value. The expected "2 imported, 1 skipped" means the comment is not counted and
    // letter case is accepted.
    ASSERT_TRUE(writeWholeFile(file, "# old accounts file\n1:" + accountDigest(QStringLiteral("a")).toLatin1() + "\n2:" +
                                         accountDigest(QStringLiteral("b")).toLower().toLatin1() + "\n3:short\n"));
    ToolRun imported = accounts({QStringLiteral("import"), file});
    EXPECT_EQ(imported.exitCode, 0);
    EXPECT_EQ(imported.out, "2 accounts imported, 1 line skipped\n");
    EXPECT_EQ(dataAnswer(server, "2", "b"), 31);
    // 777 was added before 1 and 2, yet is listed last, so the list does not follow the order of
    // adding.
    EXPECT_EQ(accounts({QStringLiteral("list")}).out, "1\n2\n777\n");

    // The database holds no digest a client could log in with.
    const QByteArray db = readWholeFile(root + QStringLiteral("accounts.db"));
    EXPECT_FALSE(db.contains(accountDigest(QStringLiteral("other")).toLatin1()));
    // Neither the digest's hex text nor its raw bytes may appear anywhere in the file.
    EXPECT_FALSE(db.contains(QByteArray::fromHex(accountDigest(QStringLiteral("other")).toLatin1())));
}

TEST_F(Publisher, ADamagedSqliteDatabaseRefusesLoginsAndSaysSo)
{
    ASSERT_EQ(accounts({QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")}).exitCode, 0);
    OrbServe server(root);
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    // The -wal and -shm side files are deleted first, so SQLite can't rebuild the old contents
    // from them.
    QFile::remove(root + QStringLiteral("accounts.db-wal"));
    QFile::remove(root + QStringLiteral("accounts.db-shm"));
    // 8192 filler bytes replace the database while the server keeps running.
    ASSERT_TRUE(writeWholeFile(root + QStringLiteral("accounts.db"), QByteArray(8192, '\x5a')));
    // Busy, never an accepted login; the server goes on with other requests.
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 0);
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 0);
    RawClient c(QUrl(server.url()).port());
    // An update-check request must still get HTTP 200 while logins fail.
    c.send(getRequest("/index.php?do=teleorb&ver=200&type=1056&checkver=1&tv=0"));
    EXPECT_EQ(c.read().status, 200);
    const QByteArray log = server.log();
    EXPECT_TRUE(log.contains("orbserve: accounts: " + root.toUtf8() + "accounts.db: file is not a database"))
        << log.constData();
    EXPECT_EQ(log.count("file is not a database"), 1);  // once, not per request

    // Mended: logins work again.
    QFile::remove(root + QStringLiteral("accounts.db"));
    // The add makes a fresh database in place of the removed one, and the running server then
    // accepts the login again.
    ASSERT_EQ(accounts({QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")}).exitCode, 0);
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    EXPECT_TRUE(server.log().contains("answers again"));
}

// A PostgreSQL server of the test's own in a temporary folder, on a free
// port of 127.0.0.1, run as an unprivileged user when the test runs as root.
class PostgresServer {
public:
    // Each failed step returns early and leaves ready_ false. absent() is true only when no initdb
    // was found, so an installed but broken setup fails the test instead of skipping it.
    PostgresServer()
    {
        glob_t found{};
        // glob returns its matches sorted as text, and the last of them is used.
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            bin_ = QFileInfo(QString::fromLocal8Bit(found.gl_pathv[found.gl_pathc - 1])).path() + u'/';
        ::globfree(&found);
        if (bin_.isEmpty() || !dir_.isValid())
            return;
        // Others get read and search rights on the temporary folder so that user nobody can reach
        // the data folder inside it.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        data_ = dir_.path() + QStringLiteral("/data");
        QDir().mkpath(data_);
        // PostgreSQL's tools refuse to run as root, so under root the data folder goes to nobody
        // and run() uses runuser.
        if (::geteuid() == 0) {
            passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(qPrintable(data_), nobody->pw_uid, nobody->pw_gid) != 0)
                return;
            asUser_ = true;
        }
        port_ = freePort();
        // Trust authentication for user orb lets uri() connect without a password, and --no-sync
        // skips flushing to disk.
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), data_, QStringLiteral("-A"), QStringLiteral("trust"),
                                            QStringLiteral("-U"), QStringLiteral("orb"), QStringLiteral("--no-sync")}))
            return;
        ready_ = start();
    }
    ~PostgresServer() { stop(); }
    bool absent() const { return bin_.isEmpty(); }
    bool ready() const { return ready_; }
    QString uri() const { return QStringLiteral("postgresql://orb@127.0.0.1:%1/postgres").arg(port_); }
    bool start()
    {
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), data_, QStringLiteral("-w"), QStringLiteral("-l"), data_ + QStringLiteral("/log"),
                    QStringLiteral("-o"),
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port_).arg(data_),
                    QStringLiteral("start")});
    }
    // Starts psql on the database with the statements (left running).
    void psql(QProcess& p, const QString& sql) const
    {
        // -X skips psqlrc, and -q -t -A print bare rows with no headers or alignment. The caller
        // owns the process and must wait for it.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(bin_ + QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"),
                                               QStringLiteral("-A"), QStringLiteral("-c"), sql, uri()});
    }
    // One query's rows as psql prints them.
    QByteArray query(const QString& sql) const
    {
        QProcess p;
        psql(p, sql);
        // The wait lasts up to 20 s. Trimming lets a one-value result compare as, for example,
        // "1".
        p.waitForFinished(20000);
        return p.readAll().trimmed();
    }
    bool stop()
    {
        // ready_ records only the constructor's start, and a later start() leaves it unchanged.
        // The destructor calls this again after a test has already stopped the server.
        return ready_ && run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data_, QStringLiteral("-w"),
                                                        QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
    }

private:
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads
    // back. The socket is then closed so PostgreSQL can take the port.
    static int freePort()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    bool run(const QString& tool, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (asUser_)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                                           bin_ + tool} + args);
        else
            p.start(bin_ + tool, args);
        // A run succeeds only when the tool finishes within 120 s with a normal exit and code 0.
        // Otherwise its merged output is logged.
        bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("%s: %s", qPrintable(tool), p.readAll().constData());
        return ok;
    }

    QTemporaryDir dir_;
    QString bin_;
    QString data_;
    int port_ = 0;
    bool asUser_ = false;
    bool ready_ = false;
};

TEST_F(Publisher, AFleetSharesPostgresqlAndWaitsOutItsOutage)
{
    PostgresServer db;
    if (db.absent())
        GTEST_SKIP() << "PostgreSQL is not installed (Debian's postgresql package): the fleet test needs a real server";
    // Past the skip, any setup failure fails the test.
    ASSERT_TRUE(db.ready());
    const QStringList store{QStringLiteral("--accounts"), db.uri()};
    ASSERT_EQ(orbserveAccounts(store + QStringList{QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")})
                  .exitCode,
              0);
    // Two hosts of a fleet on one database.
    OrbServe first(root, store);
    // Both servers share the same root and the same PostgreSQL store.
    OrbServe second(root, store);
    ASSERT_FALSE(first.url().isEmpty());
    ASSERT_FALSE(second.url().isEmpty());
    EXPECT_EQ(dataAnswer(first, "12345", "secret"), 31);
    EXPECT_EQ(dataAnswer(second, "12345", "secret"), 31);
    EXPECT_EQ(dataAnswer(second, "12345", "wrong"), 3);
    ASSERT_EQ(orbserveAccounts(store + QStringList{QStringLiteral("add"), QStringLiteral("555"), QStringLiteral("new")}).exitCode,
              0);
    // An account added while both servers run is accepted by the second one at once.
    EXPECT_EQ(dataAnswer(second, "555", "new"), 31);
    EXPECT_EQ(orbserveAccounts(store + QStringList{QStringLiteral("list")}).out, "12345\n555\n");

    // The database goes away: busy answers and a log line, never a login.
    ASSERT_TRUE(db.stop());
    // Five rounds on each host must all answer 0 while the database is down.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dataAnswer(first, "12345", "secret"), 0);
        EXPECT_EQ(dataAnswer(second, "555", "new"), 0);
    }
    EXPECT_TRUE(first.log().contains("orbserve: accounts: PostgreSQL: ")) << first.log().constData();
    // The log must not contain the password's digest.
    EXPECT_FALSE(first.log().contains(accountDigest(QStringLiteral("secret")).toLatin1()));

    // Back again: both hosts reconnect by themselves.
    ASSERT_TRUE(db.start());
    int got = 0;
    // Tries up to 50 times, 200 ms apart, which is about 10 s. got keeps the last answer for the
    // check below.
    for (int i = 0; i < 50 && (got = dataAnswer(first, "12345", "secret")) != 31; ++i)
        std::this_thread::sleep_for(200ms);
    EXPECT_EQ(got, 31);
    for (int i = 0; i < 50 && (got = dataAnswer(second, "555", "new")) != 31; ++i)
        std::this_thread::sleep_for(200ms);
    EXPECT_EQ(got, 31);
    EXPECT_TRUE(first.log().contains("orbserve: accounts: PostgreSQL answers again"));
}

// Logins that can't be ones never reach the database: its pooled
// connections stay the same ones, and nothing is logged as a failure.
TEST_F(Publisher, LoginsThatAreNoTextCostPostgresqlNothing)
{
    PostgresServer db;
    if (db.absent())
        GTEST_SKIP() << "PostgreSQL is not installed (Debian's postgresql package)";
    ASSERT_TRUE(db.ready());
    const QStringList store{QStringLiteral("--accounts"), db.uri()};
    ASSERT_EQ(orbserveAccounts(store + QStringList{QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")})
                  .exitCode,
              0);
    OrbServe server(root, store);
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    // The query lists the pids of the orbserve connections, sorted and comma-joined, so equal sets
    // of connections print the same text.
    const QString backends =
        QStringLiteral("SELECT string_agg(pid::text, ',' ORDER BY pid) FROM pg_stat_activity WHERE application_name = 'orbserve'");
    const QByteArray before = db.query(backends);
    ASSERT_FALSE(before.isEmpty());
    const std::string digest = accountDigest(QStringLiteral("secret")).toStdString();
    // Percent-encoded logins whose bytes are not valid text, including a NUL byte. Each must be
    // answered 3, as a wrong password is.
    const char* logins[] = {"%FF", "12345%00junk", "%C0%80", "12345%ED%A0%80", "%00"};
    // 20 rounds of 5 logins make 100 requests, each on its own connection.
    for (int round = 0; round < 20; ++round) {
        for (const char* login : logins) {
            RawClient c(QUrl(server.url()).port());
            c.send(getRequest(std::string("/index.php?do=teleorb&tvc=0&login=") + login + "&pass=" + digest));
            RawClient::Reply r = c.read();
            EXPECT_EQ(r.type() * 10 + r.code(), 3) << login;
        }
    }
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    // An unchanged pid list means no pooled connection was closed or replaced.
    EXPECT_EQ(db.query(backends), before);
    EXPECT_FALSE(server.log().contains("accounts: PostgreSQL")) << server.log().constData();
}

// While the store is locked, logins are "busy" within the bound and update
// checks never wait for it, even with other clients' logins going on;
// once it is free, logins work again.
void lockedStoreKeepsItsBound(const OrbServe& server)
{
    // Eight threads keep logging in until done is set, so the store is under load throughout the
    // timed requests.
    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    for (int i = 0; i < 8; ++i)
        others.emplace_back([&] {
            while (!done)
                dataAnswer(server, "12345", "secret");
        });
    // In each of 20 rounds, a login must answer 0 within 1 s and an update check must answer 200
    // within 500 ms.
    for (int i = 0; i < 20; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(dataAnswer(server, "12345", "secret"), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        const auto checked = std::chrono::steady_clock::now();
        RawClient c(QUrl(server.url()).port());
        c.send(getRequest("/index.php?do=teleorb&ver=200&type=1056&checkver=1&tv=0"));
        EXPECT_EQ(c.read().status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - checked, 500ms);
    }
    // The threads hold server and done by reference, so they are joined before this function
    // returns.
    done = true;
    for (std::thread& t : others)
        t.join();
}

void freedStoreAnswersAgain(const OrbServe& server)
{
    int got = 0;
    // Polls up to 50 times, 200 ms apart, until the login answers 31 again.
    for (int i = 0; i < 50 && (got = dataAnswer(server, "12345", "secret")) != 31; ++i)
        std::this_thread::sleep_for(200ms);
    EXPECT_EQ(got, 31);
}

TEST_F(Publisher, ALockedAccountsTableMakesLoginsBusyWithinTheBound)
{
    PostgresServer db;
    if (db.absent())
        GTEST_SKIP() << "PostgreSQL is not installed (Debian's postgresql package)";
    ASSERT_TRUE(db.ready());
    const QStringList store{QStringLiteral("--accounts"), db.uri()};
    ASSERT_EQ(orbserveAccounts(store + QStringList{QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")})
                  .exitCode,
              0);
    // --store-wait 200 sets the bound that the log message below reports as 200 ms.
    OrbServe server(root, store + QStringList{QStringLiteral("--store-wait"), QStringLiteral("200")});
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    QProcess locker;
    // A separate psql session holds an ACCESS EXCLUSIVE lock on accounts for up to 30 s.
    db.psql(locker, QStringLiteral("BEGIN; LOCK TABLE accounts IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(30); COMMIT;"));
    ASSERT_TRUE(locker.waitForStarted(5000));
    int waited = 0;
    // Waits until the lock is granted, that is until the count prints "1". There are at most 50
    // sleeps of 100 ms, about 5 s, after which the test goes on either way.
    while (db.query(QStringLiteral("SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND granted "
                                   "AND relation = 'accounts'::regclass")) != "1" &&
           waited++ < 50)
        std::this_thread::sleep_for(100ms);
    lockedStoreKeepsItsBound(server);
    EXPECT_TRUE(server.log().contains("accounts: the store did not answer within 200 ms")) << server.log().constData();
    // Ends the locking session by killing its backend instead of waiting out the 30 s sleep. The
    // query excludes its own pid.
    db.query(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(30)%' "
                            "AND pid <> pg_backend_pid()"));
    locker.waitForFinished(5000);
    freedStoreAnswersAgain(server);
}

// SQLite is asked on the server's own threads while it answers at once: a
// database another process holds locked costs the first login the bound,
// and the next ones go to the threads that may wait.
TEST_F(Publisher, ALockedSqliteDatabaseMakesLoginsBusyWithinTheBound)
{
    ASSERT_EQ(accounts({QStringLiteral("add"), QStringLiteral("12345"), QStringLiteral("secret")}).exitCode, 0);
    // This is a second SQLite connection, held by the test process.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(root + QStringLiteral("accounts.db")), &locker), SQLITE_OK);
    // A database kept with a rollback journal, as other tools leave it: a
    // writer's exclusive lock keeps readers out (in WAL mode it never does).
    ASSERT_EQ(sqlite3_exec(locker, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    OrbServe server(root, {QStringLiteral("--store-wait"), QStringLiteral("200")});
    ASSERT_FALSE(server.url().isEmpty());
    EXPECT_EQ(dataAnswer(server, "12345", "secret"), 31);
    // The exclusive lock is taken only after a first login has succeeded.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(locker);
    lockedStoreKeepsItsBound(server);
    // COMMIT releases the lock, and closing the connection lets the polling below see the store
    // free.
    ASSERT_EQ(sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(locker);
    freedStoreAnswersAgain(server);
}

TEST_F(Publisher, TheAccountsCommandsKeepTheDatabaseToThemselves)
{
    const QString file = root + QStringLiteral("one.txt");
    // The login holds the bytes c2 85, which the list below prints escaped.
    ASSERT_TRUE(writeWholeFile(file, "ab\xc2\x85" "cd:" + accountDigest(QStringLiteral("a")).toLatin1() + "\n"));
    ToolRun imported = accounts({QStringLiteral("import"), file});
    EXPECT_EQ(imported.out, "1 account imported, 0 lines skipped\n");
    // The database holds who may log in: its owner's alone.
    struct stat info{};
    ASSERT_EQ(::stat(qPrintable(root + QStringLiteral("accounts.db")), &info), 0);
    // Only the permission bits are compared, and they must be exactly owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Control bytes of a login are shown escaped.
    EXPECT_EQ(accounts({QStringLiteral("list")}).out, "ab\\xc2\\x85cd\n");

    // The rejected cases are 300 characters, over the 256 limit, a blank and a colon. Each must
    // exit with 2 and print exactly its message.
    const struct {
        QString login;
        const char* reason;
    } refused[] = {
        {QString(300, u'7'), "orbserve: accounts: a login is at most 256 bytes\n"},
        {QStringLiteral("a b"), "orbserve: accounts: a login has no blanks, control bytes, ':' or '\\'\n"},
        {QStringLiteral("a:b"), "orbserve: accounts: a login has no blanks, control bytes, ':' or '\\'\n"},
    };
    for (const auto& c : refused) {
        ToolRun run = accounts({QStringLiteral("add"), c.login, QStringLiteral("x")});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.reason);
    }

    // Commands run side by side wait for each other's lock.
    std::vector<std::thread> adds;
    std::atomic<int> failed{0};
    // Twelve adds of logins 1000 to 1011 run at once, and each must exit 0.
    for (int i = 0; i < 12; ++i)
        adds.emplace_back([&, i] {
            ToolRun run = accounts({QStringLiteral("add"), QString::number(1000 + i), QStringLiteral("p")});
            if (run.exitCode != 0) {
                ++failed;
                std::fprintf(stderr, "%s", run.err.constData());
            }
        });
    for (std::thread& t : adds)
        t.join();
    EXPECT_EQ(failed, 0);
    // 13 lines are the imported login plus the 12 added ones.
    EXPECT_EQ(accounts({QStringLiteral("list")}).out.count('\n'), 13);
}

}  // namespace
