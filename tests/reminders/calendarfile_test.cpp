// A calendar.ics that is not a regular file is damaged, found at once and
// left as it is.
#include "reminders/calendarstore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(CalendarFile, FifoOrFolderIsDamagedWithoutWaiting)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("calendar.ics"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    {
        CalendarStore store(path);
        EXPECT_EQ(store.logOn(), CalendarStore::Status::Damaged);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    CalendarStore store(path);
    EXPECT_EQ(store.logOn(), CalendarStore::Status::Damaged);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

}  // namespace
