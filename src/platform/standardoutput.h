// The end of a command that wrote to standard output: its data reaches the
// file or it fails (a full disk, /dev/full), as GNU's close_stdout does.
// Header only, so the query executable takes it without linking Qt.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

// Flushes and closes standard output. When that, or any earlier write, fails
// it says so on standard error as "PROGRAM: write error: REASON" and gives 1
// (unless the command failed and said so itself); otherwise the command's
// own status.
inline int closeStandardOutput(const char* program, int status)
{
    errno = 0;
    const bool earlier = std::ferror(stdout) != 0;
    bool failed = std::fflush(stdout) != 0;
    int reason = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        reason = errno;
    }
    if (!failed && !earlier)
        return status;
    if (!failed && status != 0)
        return status;  // the command has told of its failed write already
    if (reason != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(reason));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return 1;
}
