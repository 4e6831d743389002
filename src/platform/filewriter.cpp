/*
 * Writes a file whole and turns errno values into Russian text for the user. writeAndRename()
 * writes to a hidden temporary file in the target's folder, syncs it, and renames it over the
 * target only once it is complete. replaceFile() first resolves an existing link to the file it
 * names. replaceOwnFile() refuses anything at the path that is not a regular file owned by the
 * effective user. On failure both set errno and, when asked, the text from fileErrorText().
 */
#include "platform/filewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <locale.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t newFileMode()
{
    static const mode_t mode = [] {
        // umask can only be read by setting it, so it is set and restored at once. The result is
        // cached: a umask of 022 gives 0644.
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
    case EISDIR:
        return QStringLiteral("на месте файла находится папка");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    default: {
        // The system's own words, in Russian where the machine has the
        // Russian messages; the number where it has none.
        static const locale_t russian = ::newlocale(LC_MESSAGES_MASK, "ru_RU.UTF-8", locale_t(nullptr));
        const QString text = russian ? QString::fromUtf8(::strerror_l(error, russian)) : QString();
        // Text with no Cyrillic letter is treated as untranslated, and the error number is shown
        // instead.
        if (text.isEmpty() || !text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))))
            return QStringLiteral("ошибка системы %1").arg(error);
        // The first letter is lowercased to fit after the colon.
        return QStringLiteral("ошибка системы: %1").arg(text.left(1).toLower() + text.mid(1));
    }
    }
}

namespace {

// The bytes into a temporary file beside target, renamed over it once whole
// and on disk.
bool writeAndRename(const QString& target, const QByteArray& bytes, QString* error)
{
    const QByteArray name = QFile::encodeName(target);
    // The temporary file sits in the target's own folder so the rename stays on one filesystem.
    // The leading dot hides it.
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
    // errno is captured before close() can overwrite it. A close error is reported only when
    // writing had succeeded.
    int reason = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && ::rename(temporary.constData(), name.constData()) != 0) {
        ok = false;
        reason = errno;
    }
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(reason);
    }
    return true;
}

}  // namespace

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // A link is followed: the file it names is the one replaced.
    QFileInfo info(path);
    // A dangling link has no canonical path, so its own path is used and the rename replaces the
    // link itself.
    return writeAndRename(info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath(),
                          bytes, error);
}

bool replaceOwnFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    struct stat there {};
    // A missing target passes through to the write. A regular file of another user is refused with
    // EPERM, a link with ELOOP, and any other kind, such as a folder or fifo, with EISDIR.
    if (::lstat(QFile::encodeName(target).constData(), &there) == 0
        && (!S_ISREG(there.st_mode) || there.st_uid != ::geteuid())) {
        const int reason = S_ISLNK(there.st_mode) ? ELOOP : S_ISREG(there.st_mode) ? EPERM : EISDIR;
        if (error)
            *error = fileErrorText(reason);
        errno = reason;
        return false;
    }
    return writeAndRename(target, bytes, error);
}

