// Opening a file that is meant to be a plain file of bytes (the listings,
// the settings, the calendar). A FIFO, a device or a folder put in its place
// is refused at once instead of blocking the open or the reads.
#pragma once

#include <cstdint>
#include <string>

enum class OpenResult { Opened, Missing, NotRegular, Failed };

struct RegularFile {
    int fd = -1;
    OpenResult result = OpenResult::Missing;
    int error = 0;          // errno of a failed open (EISDIR etc. for NotRegular)
    std::uint64_t size = 0;  // of an opened file

    bool opened() const { return fd >= 0; }
};

// Opens path for reading (O_NONBLOCK, so a FIFO never waits for a writer,
// cleared again once the file is known to be regular). Anything but a
// regular file is closed again and reported as NotRegular; the caller owns
// the descriptor of an opened file.
RegularFile openRegularFile(const std::string& path);

// The same for a file the user's own program keeps beside its outputs (a
// cache, a state file): a symbolic link in its place is not followed, and a
// file another user owns is refused, both as NotRegular (ELOOP, EPERM).
RegularFile openOwnRegularFile(const std::string& path);
