// The desktop's connection manager: Qt Network is opened when the first
// manager is made (the program's start doesn't load it), and its
// reachability still decides whether a request waits and fails.
#include "testsupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The probe's "name: value" lines.
QMap<QString, QString> runProbe(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess probe;
    probe.start(program, arguments);
    QMap<QString, QString> said;
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        *exitCode = -1;
        return said;
    }
    *exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.lastIndexOf(": ");
        if (colon > 0)
            said.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
    return said;
}

TEST(DesktopConnection, QtNetworkIsOpenedByTheFirstManagerAndALocalServerNeedsNoNetwork)
{
    int code = 0;
    const auto said = runProbe(buildProgramFolder() + QStringLiteral("reachability_probe"), {}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(said.value(QStringLiteral("network before")), QStringLiteral("0"));
    EXPECT_EQ(said.value(QStringLiteral("network after")), QStringLiteral("1"));
    EXPECT_EQ(said.value(QStringLiteral("local")), QStringLiteral("0x10"));
}

// In a network namespace of its own (no route out), the watch opened late
// says offline: a server out there waits for a path and, past the manager's
// patience, is unreachable; one on this machine is connected.
TEST(DesktopConnection, WithoutANetworkARequestWaitsAndThenFails)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (::getuid() != 0 || unshare.isEmpty())
        GTEST_SKIP() << "a network namespace needs root and unshare";
    // Servers on this machine by name or loopback address, and others.
    const struct {
        const char* url;
        bool local;
    } servers[] = {
        {"http://localhost:8080", true},        {"http://LocalHost", true},
        {"http://127.0.0.1:8080", true},        {"http://127.1.2.3/", true},
        {"http://[::1]:8080", true},            {"http://[::ffff:127.0.0.1]:8080", true},
        {"http://192.0.2.1:8080", false},       {"http://128.0.0.1", false},
        {"http://[::2]", false},                {"http://[::ffff:10.0.0.1]", false},
        {"http://localhost.example.org", false}, {"http://127.0.0.1.example.org", false},
    };
    QStringList arguments{QStringLiteral("-n"), buildProgramFolder() + QStringLiteral("reachability_probe"),
                          QStringLiteral("--wait")};
    for (const auto& server : servers)
        arguments << QString::fromLatin1(server.url);
    int code = 0;
    const auto said = runProbe(unshare, arguments, &code);
    if (code != 0 && said.isEmpty())
        GTEST_SKIP() << "no network namespace could be made here";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(said.value(QStringLiteral("network before")), QStringLiteral("0"));
    EXPECT_EQ(said.value(QStringLiteral("local")), QStringLiteral("0x10"));
    // NetworkManager, where it runs, answers for the machine, not the namespace.
    if (QFileInfo::exists(QStringLiteral("/run/NetworkManager")))
        GTEST_SKIP() << "Qt's reachability here follows NetworkManager, outside the namespace";
    EXPECT_EQ(said.value(QStringLiteral("remote")), QStringLiteral("0x41"));
    EXPECT_EQ(said.value(QStringLiteral("request")), QStringLiteral("0x21"));
    for (const auto& server : servers)
        EXPECT_EQ(said.value(QString::fromLatin1(server.url)), server.local ? QStringLiteral("0x10") : QStringLiteral("0x41"))
            << server.url;
}

}  // namespace
