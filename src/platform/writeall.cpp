/*
 * Writes a buffer in pieces of at most 64 KiB, retries writes interrupted by a signal, and treats
 * a zero-byte write as a full disk. A byte limit set by tests is shared by all calls; once it is
 * used up, every write fails with ENOSPC.
 */
#include "platform/writeall.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

std::int64_t writeLimit = -1;

}  // namespace

bool writeAllBytes(int fd, const char* data, std::int64_t size)
{
    while (size > 0) {
        std::int64_t chunk = std::min<std::int64_t>(size, 64 * 1024);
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

void setWriteLimitForTesting(std::int64_t bytes)
{
    writeLimit = bytes;
}
