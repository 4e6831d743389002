// The running copy's socket in one process: a listener and callers on
// threads of their own, as a second start would call.
#include "shell/singleinstance.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A runtime folder and a program folder of the test's own.
class RunningCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override
    {
        if (oldRuntime_.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime_);
    }

    // What a second start's askRunningCopy says, asked from another thread
    // while this one runs the event loop, as the first copy's would.
    static bool askFromAnotherCopy()
    {
        std::atomic<int> answer{-1};
        std::thread caller([&answer] { answer = SingleInstance().askRunningCopy() ? 1 : 0; });
        (void)QTest::qWaitFor([&answer] { return answer >= 0; }, 10000);
        caller.join();
        return answer == 1;
    }

    ScratchHome home_;
    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
};

// A socket bound at the name, listening or not.
int boundSocket(const QString& name, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixSocketAddress(name);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || (listening && ::listen(fd, 4) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(RunningCopy, ASecondCopyIsAnsweredAndTheFirstComesToTheFront)
{
    SingleInstance first;
    ASSERT_FALSE(first.name().isEmpty());
    EXPECT_FALSE(first.askRunningCopy()) << "nobody listens yet";
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(first.listen());
    EXPECT_TRUE(askFromAnotherCopy());
    QTest::qWait(50);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(askFromAnotherCopy()) << "every later start is answered";
    QTest::qWait(50);
    EXPECT_EQ(raised, 2);
}

// What a crashed copy leaves at the name (a bound socket nobody listens on,
// or any other file) is no running copy and is replaced.
TEST_F(RunningCopy, WhatADeadCopyLeftIsNoCopyAndIsReplaced)
{
    for (const bool socketLeft : {true, false}) {
        SCOPED_TRACE(socketLeft ? "a socket left behind" : "a plain file");
        SingleInstance first;
        if (socketLeft) {
            const int stale = boundSocket(first.name(), false);
            ASSERT_GE(stale, 0);
            ::close(stale);
        } else {
            writeWholeFile(first.name(), "left");
        }
        ASSERT_TRUE(QFileInfo::exists(first.name()));
        EXPECT_FALSE(askFromAnotherCopy());
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(askFromAnotherCopy());
    }
}

// A copy removes its socket as it ends, but not one another copy has put at
// the name since.
TEST_F(RunningCopy, TheSocketGoesWithItsCopyButAnothersStays)
{
    QString name;
    {
        SingleInstance first;
        ASSERT_TRUE(first.listen());
        name = first.name();
        EXPECT_TRUE(QFileInfo::exists(name));
    }
    EXPECT_FALSE(QFileInfo::exists(name));

    int other = -1;
    {
        SingleInstance first;
        ASSERT_TRUE(first.listen());
        ASSERT_TRUE(QFile::remove(name));
        other = boundSocket(name, true);
        ASSERT_GE(other, 0);
    }
    EXPECT_TRUE(QFileInfo::exists(name)) << "the other copy's socket was removed";
    ::close(other);
}

// A call from another user (as root: a process whose effective user is
// nobody, reaching the private folder with root's file rights) is hung up on
// without an answer, and raises nothing.
TEST_F(RunningCopy, AnotherUsersCallIsNotAnswered)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "another user's caller needs root to be made";
    SingleInstance first;
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(first.listen());
    const sockaddr_un address = unixSocketAddress(first.name());
    const pid_t caller = ::fork();
    if (caller == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setegid(65534) != 0 || ::seteuid(65534) != 0)
            ::_exit(2);
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        char byte;
        // Hung up on: the end of the stream, no answer.
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 1);
    }
    ASSERT_GT(caller, 0);
    int status = 0;
    (void)QTest::qWaitFor([&] { return ::waitpid(caller, &status, WNOHANG) == caller; }, 10000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(askFromAnotherCopy()) << "the user's own copies are still answered";
}

}  // namespace
