/*
 * Exercises the openers against a temporary folder of a plain file, a FIFO, a folder, links and
 * device files. openRegularFile follows links but opens only regular files, while
 * openOwnRegularFile refuses any link and any file with another owner. replaceOwnFile is run over
 * the same names: it must write only where the own opener did not find NotRegular, and a refusal
 * must leave errno at the same code and the contents unchanged.
 */
#include "platform/regularfile.h"

#include "platform/filewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RegularFile, OpensOnlyRegularFilesAndNeverWaits)
{
    QTemporaryDir dir;
    auto at = [&](const char* name) { return QFile::encodeName(dir.filePath(QString::fromLatin1(name))).toStdString(); };
    {
        // The inner scope closes this file, so its five bytes are on disk before the opens below.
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
    // Opening a FIFO for reading with no writer would block, so the fifo cases returning at all
    // show the open never waits. The path below a plain file cannot exist and must count as
    // Missing.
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

// A file the program keeps for itself beside an output (a feed's cache): a
// link in its place is neither read nor written through, another user's
// file is refused, and the user's own is replaced by a rename.
TEST(RegularFile, AnOwnFileIsNeverReachedThroughALinkOrAnotherUsersFile)
{
    QTemporaryDir dir;
    auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    auto path = [&](const char* name) { return QFile::encodeName(at(name)).toStdString(); };
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(at(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("own", "12345");
    write("victim", "victim");
    ASSERT_EQ(::symlink(path("victim").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::symlink(path("nothing").c_str(), path("dangling").c_str()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The chown needs root, so the foreign case runs only then and is skipped otherwise.
    const bool root = ::geteuid() == 0;
    if (root) {
        write("foreign", "planted");
        ASSERT_EQ(::chown(path("foreign").c_str(), 65534, 65534), 0);
    }

    struct Case {
        const char* name;
        OpenResult result;
        int error;
    };
    // A link, even a dangling one, must fail with ELOOP rather than be followed.
    const Case cases[] = {
        {"own", OpenResult::Opened, 0},
        {"absent", OpenResult::Missing, ENOENT},
        {"link", OpenResult::NotRegular, ELOOP},
        {"dangling", OpenResult::NotRegular, ELOOP},
        {"folder", OpenResult::NotRegular, EISDIR},
        {"foreign", OpenResult::NotRegular, EPERM},
    };
    for (const Case& c : cases) {
        if (!root && QByteArray(c.name) == "foreign")
            continue;
        SCOPED_TRACE(c.name);
        RegularFile file = openOwnRegularFile(path(c.name));
        EXPECT_EQ(file.result, c.result);
        EXPECT_EQ(file.error, c.error);
        if (file.opened())
            ::close(file.fd);

        // isFile follows links, so the victim's contents are kept for the link case, while the
        // dangling link and the folder keep nothing to compare.
        const QByteArray before = QFileInfo(at(c.name)).isFile() ? readAll(at(c.name)) : QByteArray();
        const bool replaced = replaceOwnFile(at(c.name), "new");
        // Missing counts as replaceable, so the absent file is created with the new contents.
        EXPECT_EQ(replaced, c.result != OpenResult::NotRegular);
        if (replaced) {
            EXPECT_EQ(readAll(at(c.name)), QByteArray("new"));
        } else {
            // A refusal leaves errno at the same code openOwnRegularFile reported.
            EXPECT_EQ(errno, c.error);
            if (!before.isNull()) {
                EXPECT_EQ(readAll(at(c.name)), before);
            }
        }
    }
    // The victim behind the link keeps its contents, the link stays a link rather than being
    // swapped for a file, and nothing is created at the dangling link's target.
    EXPECT_EQ(readAll(at("victim")), QByteArray("victim"));
    EXPECT_TRUE(QFileInfo(at("link")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(at("nothing")));
}

}  // namespace
