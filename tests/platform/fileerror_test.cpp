#include "platform/filewriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Every reason a failed write gives reads in Russian, whatever the error and
// whatever messages the machine has.
TEST(FileErrorText, EveryReasonReadsInRussian)
{
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    for (int error : {ENOSPC, EACCES, EROFS, ENOENT, EISDIR, EIO, ENAMETOOLONG, EMFILE, EXDEV, EINVAL, ENOTEMPTY, 9999}) {
        const QString text = fileErrorText(error);
        EXPECT_TRUE(text.contains(cyrillic)) << error << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(latin)) << error << ": " << text.toStdString();
    }
    EXPECT_EQ(fileErrorText(EISDIR), QStringLiteral("на месте файла находится папка"));
}

}  // namespace
