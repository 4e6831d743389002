#include "platform/filewriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 writeLimit = -1;

}  // namespace

bool writeAllBytes(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        qint64 chunk = std::min<qint64>(size, 64 * 1024);
        if (writeLimit >= 0) {
            if (writeLimit == 0) {
                errno = ENOSPC;
                return false;
            }
            chunk = std::min(chunk, writeLimit);
        }
        ssize_t n = ::write(fd, data, static_cast<size_t>(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        if (writeLimit >= 0)
            writeLimit -= n;
        data += n;
        size -= n;
    }
    return true;
}

namespace {

mode_t newFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // A link is followed: the file it names is the one replaced.
    QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray name = QFile::encodeName(target);
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.")
                                             + QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));

    auto fail = [error](int reason) {
        if (error)
            *error = fileErrorText(reason);
        errno = reason;
        return false;
    };
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail(errno);
    struct stat old {};
    ::fchmod(fd, ::stat(name.constData(), &old) == 0 ? (old.st_mode & 07777) : newFileMode());
    bool ok = writeAllBytes(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int reason = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && ::rename(temporary.constData(), name.constData()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(reason);
    }
    return true;
}

void setWriteLimitForTesting(qint64 bytes)
{
    writeLimit = bytes;
}
