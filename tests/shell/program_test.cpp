// teleorb started as a user starts it: a fresh folder, then a second copy.
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "shell/singleinstance.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Program, FirstStartWritesSettingsAndSecondStartDefers)
{
    ScratchHome home(true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString ini = home.file(QStringLiteral("teleorb.ini"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(ini) && waited.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(500);  // the first copy is listening once its window is up
    QByteArray settings = readWholeFile(ini);
    EXPECT_EQ(settings.count('\n'), 30);
    EXPECT_TRUE(settings.startsWith("StartCategory=1\n"));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("ORBBase"))).isDir());

    QProcess second;
    second.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    second.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "one window stays: the first copy";

    first.terminate();
    if (!first.waitForFinished(5000))
        first.kill();
    first.waitForFinished(2000);
}

// A home with the demo week, and teleorb's environment to start on it and
// leave after its first paint.
QProcessEnvironment firstPaintEnvironment(const ScratchHome& home)
{
    QDir().mkpath(home.file(QStringLiteral("ORBBase")));
    QByteArray payload;
    EXPECT_TRUE(buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr));
    writeWholeFile(home.file(QStringLiteral("ORBBase/chanels.dat")), packContainer(payload));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path());
    env.insert(QStringLiteral("ORBISCOPE_NOW"), QStringLiteral("2026-12-16T20:05"));
    env.insert(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    return env;
}

TEST(Program, ExitsAfterItsFirstPaintWhenAsked)
{
    ScratchHome home(true);
    QProcess program;
    program.setProcessEnvironment(firstPaintEnvironment(home));
    program.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("teleorb.ini"))));
}

// Finding the running copy and the reachability watch need nothing of Qt
// Network's: the start doesn't load it (the first download does).
TEST(Program, TheStartToItsFirstPaintLoadsNoQtNetwork)
{
    ScratchHome home(true);
    QProcessEnvironment env = firstPaintEnvironment(home);
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
    EXPECT_EQ(program.exitCode(), 0);
    const QByteArray loaded = program.readAllStandardError();
    ASSERT_TRUE(loaded.contains("libQt6Widgets.so")) << "the dynamic linker's report is missing";
    EXPECT_FALSE(loaded.contains("libQt6Network.so"));
}

// teleorb with its folder, its runtime folder and the key folder of a scratch home.
QProcessEnvironment programEnvironment(const ScratchHome& home, const QString& folder, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

// Starts teleorb and waits until it has a window (it writes its settings
// first, then listens once its window is up).
bool startAndSettle(QProcess& program, const QProcessEnvironment& env, const QString& ini)
{
    program.setProcessEnvironment(env);
    program.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    if (!program.waitForStarted())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(ini) && waited.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(1000);
    return program.state() == QProcess::Running;
}

void stop(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(2000);
}

// XDG_RUNTIME_DIR for one test.
class RuntimeFolder {
public:
    RuntimeFolder() : old_(qgetenv("XDG_RUNTIME_DIR")) {}
    ~RuntimeFolder() { use(false); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + u'/' + name; }
    // In this process too (or back to what it was).
    void use(bool on)
    {
        if (on)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path()));
        else if (old_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", old_);
    }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

TEST(Program, TheSocketIsPrivateAndOneFolderIsOneProgramWhateverItsSpelling)
{
    ScratchHome home(true);
    RuntimeFolder runtime;
    const QString link = runtime.file(QStringLiteral("link-to-home"));
    ASSERT_TRUE(QFile::link(home.path().chopped(1), link));

    QProcess first;
    ASSERT_TRUE(startAndSettle(first, programEnvironment(home, home.path(), runtime.path()),
                               home.file(QStringLiteral("teleorb.ini"))));
    const QString folder = runtime.file(QStringLiteral("orbiscope"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QStringList sockets = QDir(folder).entryList(QDir::System);
    ASSERT_EQ(sockets.size(), 1);
    EXPECT_TRUE(sockets[0].startsWith(QStringLiteral("Teleorb-Orbiscope-")));

    // The same folder through a link: the first copy is asked to the front.
    QProcess second;
    second.setProcessEnvironment(programEnvironment(home, link, runtime.path()));
    second.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// A socket listening at the name that never answers; -1 when it can't be made.
int listeningSocket(const QString& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixSocketAddress(name);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Something at the socket's name that is not a running copy (a silent
// listener of the user's own, or, when the tests run as root, another
// user's): teleorb starts and keeps its window rather than leaving with 0.
TEST(Program, ASquattedSocketDoesNotStopTheProgram)
{
    ScratchHome home(true);
    RuntimeFolder runtime;
    runtime.use(true);
    const QString name = SingleInstance().name();
    runtime.use(false);
    ASSERT_TRUE(name.startsWith(runtime.file(QStringLiteral("orbiscope/"))));
    const QProcessEnvironment env = programEnvironment(home, home.path(), runtime.path());
    const QString ini = home.file(QStringLiteral("teleorb.ini"));

    {
        const int squatter = listeningSocket(name);
        ASSERT_GE(squatter, 0);
        QProcess program;
        EXPECT_TRUE(startAndSettle(program, env, ini)) << "a silent listener is no running copy";
        stop(program);
        ::close(squatter);
    }
    if (::getuid() != 0)
        return;  // another user's listener needs root to be made
    QFile::remove(name);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = unixSocketAddress(name);
        // Bound as root in the private folder, listening as another user:
        // the peer's credentials are the listener's.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::setgroups(0, nullptr) != 0
            || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    QProcess program;
    EXPECT_TRUE(startAndSettle(program, env, ini)) << "another user's listener is no running copy";
    stop(program);
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The first screen is painted on the interface thread alone: nothing in it
// (the list's tall scroll bar was) makes Qt start its pool of fill threads.
TEST(Program, TheFirstScreenStartsNoFillThreads)
{
    ScratchHome home(true);
    RuntimeFolder runtime;
    QProcessEnvironment env = firstPaintEnvironment(home);
    env.remove(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(program.waitForStarted());
    // Listening means the window is up and painted.
    const QString folder = runtime.file(QStringLiteral("orbiscope"));
    QElapsedTimer waited;
    waited.start();
    while (QDir(folder).entryList(QDir::System).isEmpty() && waited.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(1000);
    ASSERT_EQ(program.state(), QProcess::Running);
    QStringList threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(program.processId());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads << QString::fromUtf8(readWholeFile(tasks + u'/' + task + QStringLiteral("/comm")).trimmed());
    EXPECT_FALSE(threads.isEmpty());
    EXPECT_FALSE(threads.contains(QStringLiteral("Thread (pooled)"))) << threads.join(u',').toStdString();
    stop(program);
}

TEST(Program, ARuntimeFolderOthersCanEnterIsNotUsed)
{
    RuntimeFolder runtime;
    ASSERT_TRUE(QDir().mkpath(runtime.file(QStringLiteral("orbiscope"))));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.file(QStringLiteral("orbiscope"))).constData(), 0777), 0);
    runtime.use(true);
    const QString folder = privateSocketFolder();
    runtime.use(false);
    EXPECT_FALSE(folder.startsWith(runtime.path())) << folder.toStdString();
    if (!folder.isEmpty()) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
}

}  // namespace
