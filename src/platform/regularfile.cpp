/*
 * Opens a file read-only and keeps it only when fstat on the open descriptor shows a regular file,
 * so the checks and the reported size belong to the file that is then read. openOwnRegularFile
 * also refuses a symbolic link as the last part of the path and a file whose owner is not the
 * effective user.
 */
#include "platform/regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFile openFile(const std::string& path, bool own)
{
    RegularFile file;
    // O_NONBLOCK keeps open from waiting for a writer when the path names a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (own ? O_NOFOLLOW : 0));
    if (fd < 0) {
        file.error = errno;
        file.result = errno == ENOENT || errno == ENOTDIR ? OpenResult::Missing
            : own && errno == ELOOP                       ? OpenResult::NotRegular
                                                          : OpenResult::Failed;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.error = errno;
        file.result = OpenResult::Failed;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode) || (own && info.st_uid != ::geteuid())) {
        file.error = !S_ISREG(info.st_mode) ? (S_ISDIR(info.st_mode) ? EISDIR : EINVAL) : EPERM;
        file.result = OpenResult::NotRegular;
        ::close(fd);
        return file;
    }
    // A regular file reads the same either way; blocking reads are what the
    // callers' loops expect.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd = fd;
    file.result = OpenResult::Opened;
    file.size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

}  // namespace

RegularFile openRegularFile(const std::string& path)
{
    return openFile(path, false);
}

RegularFile openOwnRegularFile(const std::string& path)
{
    return openFile(path, true);
}
