#include "platform/regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile openRegularFile(const std::string& path)
{
    RegularFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        file.result = errno == ENOENT || errno == ENOTDIR ? OpenResult::Missing : OpenResult::Failed;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.error = errno;
        file.result = OpenResult::Failed;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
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
