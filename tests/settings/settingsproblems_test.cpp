// A settings file that exists but can't be read, and a stored password this
// machine can't open: both are left as they are on disk, the user is told,
// and orbpack download sends nothing.
#include "platform/messages.h"
#include "settings/settingsfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

const QByteArray kUserFile = "Login=12345\nPass=00112233445566778899AABBCCDDEEFF\nDT=2\nStartCategory=2\n";

// Runs check in a child process as another user (tests may run as root,
// whom permission bits don't stop); its exit code is the result.
int asAnotherUser(const std::function<int()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(77);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another user may run program: every folder on its way entered,
// the file and the module beside it read.
bool anotherUserCanRun(const QString& program)
{
    const QByteArray path = QFile::encodeName(program);
    const QByteArray module = QFile::encodeName(QFileInfo(program).path() + QStringLiteral("/orbpack-extra.so"));
    return asAnotherUser([&] {
        return ::access(path.constData(), X_OK) == 0 && ::access(module.constData(), R_OK) == 0 ? 0 : 1;
    }) == 0;
}

struct Shown {
    QStringList messages;
    MessageSink previous;
    Shown()
    {
        previous = setMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
            messages << caption + u'|' + text;
        });
    }
    ~Shown() { setMessageSink(previous); }
};

// Loads and reports as the program does at start-up: true when the file was
// left as it was, nothing was written beside it, and one message named it.
bool loadLeavesFileAndTells(const QString& home, const QString& path, const QByteArray& before)
{
    Shown shown;
    SettingsFile file;
    Settings s;
    loadSettings(file, true, s);
    reportSettingsProblems(file, s);
    const bool same = before.isNull() || readWholeFile(path) == before;
    const QStringList left = QDir(home).entryList({QStringLiteral("teleorb.ini*")}, QDir::AllEntries | QDir::System);
    return same && file.status == SettingsFile::Status::Unreadable && left.size() == 1 && shown.messages.size() == 1
        && shown.messages[0].startsWith(QStringLiteral("Ошибка|Не удалось прочитать файл настроек ") + path + u':')
        && shown.messages[0].endsWith(QStringLiteral("Файл не изменен, используются настройки по умолчанию."))
        && s.DT == 0;
}

TEST(SettingsProblems, UnreadableFileIsLeftAloneAndReported)
{
    // Not a regular file: a folder, a FIFO (which must not hang the open).
    {
        ScratchHome home;
        const QString path = home.file(QStringLiteral("teleorb.ini"));
        ASSERT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(loadLeavesFileAndTells(home.path(), path, QByteArray()));
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
    {
        ScratchHome home;
        const QString path = home.file(QStringLiteral("teleorb.ini"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        EXPECT_TRUE(loadLeavesFileAndTells(home.path(), path, QByteArray()));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    // No read permission: as another user when the tests run as root.
    {
        ScratchHome home;
        const QString path = home.file(QStringLiteral("teleorb.ini"));
        ASSERT_TRUE(writeWholeFile(path, kUserFile));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
        if (::getuid() == 0) {
            // A folder anyone may write, so a wrong write of defaults would succeed.
            ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
            const QString folder = home.path();
            EXPECT_EQ(asAnotherUser([&] { return loadLeavesFileAndTells(folder, path, QByteArray()) ? 0 : 1; }), 0);
        } else {
            EXPECT_TRUE(loadLeavesFileAndTells(home.path(), path, QByteArray()));
        }
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_EQ(readWholeFile(path), kUserFile) << "byte for byte";
    }
    // A missing file is still written with the defaults.
    {
        ScratchHome home;
        Shown shown;
        SettingsFile file;
        Settings s;
        EXPECT_FALSE(loadSettings(file, true, s));
        EXPECT_FALSE(reportSettingsProblems(file, s));
        EXPECT_EQ(file.status, SettingsFile::Status::Missing);
        EXPECT_EQ(readWholeFile(home.file(QStringLiteral("teleorb.ini"))).count('\n'), 30);
        EXPECT_TRUE(shown.messages.isEmpty());
    }
}

TEST(SettingsProblems, PasswordWithoutItsKeyIsKeptUntilANewOneIsTyped)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("teleorb.ini"));
    const String digest(u"00112233445566778899AABBCCDDEEFF");
    {
        Settings s;
        SettingsFile defaults;
        applySettings(defaults, s);
        s.Login = u"12345";
        s.Pass = digest;
        s.DT = 2;
        SettingsFile file;
        ASSERT_TRUE(saveSettings(file, s));
    }
    const QByteArray stored = readWholeFile(path);
    ASSERT_TRUE(stored.contains("Pass=orbenc1:"));
    // Another machine: the key is not there.
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("config/orbiscope/secret.key"))));

    Shown shown;
    SettingsFile file;
    Settings s;
    EXPECT_TRUE(loadSettings(file, true, s));
    EXPECT_TRUE(passwordUnreadable(s));
    EXPECT_EQ(s.Pass.length(), 0) << "no digest goes out";
    EXPECT_TRUE(reportSettingsProblems(file, s));
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.messages[0], QStringLiteral("Сообщение|") + QString::fromUtf16(kPassUnreadableText));
    EXPECT_EQ(readWholeFile(path), stored) << "loading writes nothing";

    // A confirmed settings sheet whose password field was left empty.
    s.FullScreen = 1;
    ASSERT_TRUE(saveSettings(file, s));
    QByteArray resaved = readWholeFile(path);
    EXPECT_EQ(resaved, QByteArray(stored).replace("FullScreen=0", "FullScreen=1")) << "the stored password is kept";

    // A new password replaces it, readable here again.
    s.Pass = digest;
    ASSERT_TRUE(saveSettings(file, s));
    SettingsFile again;
    Settings t;
    loadSettings(again, true, t);
    EXPECT_FALSE(passwordUnreadable(t));
    EXPECT_EQ(t.Pass, digest);
}

// A port on the loopback that counts the connections made to it.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 8) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    int accepted()
    {
        int n = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n)
            ::close(c);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct DownloadRun {
    int exitCode = -1;
    QByteArray out, err;
};

DownloadRun orbpackDownload(const ScratchHome& home, int port, bool anotherUser)
{
    QProcess p;
    p.setProcessEnvironment(userEnvironment(home, QStringLiteral("http://127.0.0.1:%1").arg(port)));
    if (anotherUser)
        p.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(77);
        });
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("download"), QStringLiteral("--tv")});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

TEST(SettingsProblems, OrbpackDownloadRefusesWithoutSendingARequest)
{
    Listener server;
    ASSERT_NE(server.port(), 0);

    // A protected password whose key is gone.
    {
        ScratchHome home;
        Settings s;
        SettingsFile defaults;
        applySettings(defaults, s);
        s.Login = u"12345";
        s.Pass = u"00112233445566778899AABBCCDDEEFF";
        SettingsFile file;
        ASSERT_TRUE(saveSettings(file, s));
        const QByteArray stored = readWholeFile(home.file(QStringLiteral("teleorb.ini")));
        ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("config/orbiscope/secret.key"))));
        DownloadRun r = orbpackDownload(home, server.port(), false);
        EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(kPassUnreadableText).toUtf8())) << r.err.constData();
        EXPECT_EQ(server.accepted(), 0) << "no request goes out";
        EXPECT_EQ(readWholeFile(home.file(QStringLiteral("teleorb.ini"))), stored);
    }
    // An unreadable settings file. As root that takes another user, who
    // must be able to reach the build's orbpack: a checkout in a folder only
    // its owner may enter (a clone under /root, a mktemp -d folder) is out
    // of that user's reach.
    if (::getuid() == 0 && !anotherUserCanRun(buildProgramFolder() + QStringLiteral("orbpack")))
        GTEST_SKIP() << "the user nobody can't reach " << qPrintable(buildProgramFolder())
                     << " (a folder above it is closed to other users), so an unreadable file can't be tried";
    {
        ScratchHome home;
        const QString path = home.file(QStringLiteral("teleorb.ini"));
        ASSERT_TRUE(writeWholeFile(path, kUserFile));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
        const bool root = ::getuid() == 0;
        if (root)
            ::chmod(QFile::encodeName(home.path()).constData(), 0777);
        DownloadRun r = orbpackDownload(home, server.port(), root);
        EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
        EXPECT_TRUE(r.err.contains("Не удалось прочитать файл настроек")) << r.err.constData();
        EXPECT_EQ(server.accepted(), 0) << "no request goes out";
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_EQ(readWholeFile(path), kUserFile);
    }
}

}  // namespace
