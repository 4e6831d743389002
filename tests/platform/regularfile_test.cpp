#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RegularFile, OpensOnlyRegularFilesAndNeverWaits)
{
    QTemporaryDir dir;
    auto at = [&](const char* name) { return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString(); };
    {
        QFile f(dir.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::symlink(at("fifo").c_str(), at("link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(at("plain").c_str(), at("link-to-plain").c_str()), 0);

    struct Case {
        std::string path;
        OpenResult result;
    };
    const Case cases[] = {
        {at("plain"), OpenResult::Opened},
        {at("link-to-plain"), OpenResult::Opened},
        {at("absent"), OpenResult::Missing},
        {at("plain") + "/below", OpenResult::Missing},
        {at("fifo"), OpenResult::NotRegular},
        {at("link-to-fifo"), OpenResult::NotRegular},
        {at("folder"), OpenResult::NotRegular},
        {"/dev/zero", OpenResult::NotRegular},
        {"/dev/null", OpenResult::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RegularFile file = openRegularFile(c.path);
        EXPECT_EQ(file.result, c.result);
        EXPECT_EQ(file.opened(), c.result == OpenResult::Opened);
        if (!file.opened())
            continue;
        EXPECT_EQ(file.size, 5u);
        char bytes[8] = {};
        EXPECT_EQ(::read(file.fd, bytes, sizeof bytes), 5);
        EXPECT_EQ(::fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
        ::close(file.fd);
    }
}

}  // namespace
