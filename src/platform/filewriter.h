// Replacing a file whole. The new bytes go to a temporary file in the same
// folder, which is renamed over the old file only once it is complete and on
// disk, so a write that fails half-way (a full disk, a quota) leaves the old
// file byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

// False when the file could not be written; error then says why, in words
// for the user, and errno holds the reason.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same for a file the program keeps for itself beside an output (a
// cache): a link in its place is replaced, never followed, and anything but
// a regular file of the user's own there is left alone and refused (ELOOP
// for a link, EPERM for another user's file).
bool replaceOwnFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all bytes to an open file; false with errno set when the disk (or
// the test's limit below) refuses some of them.
bool writeAllBytes(int fd, const char* data, qint64 size);

// The reason of a failed file operation (an errno value), in words for the user.
QString fileErrorText(int error);

// Tests make the disk full: after this many more bytes every write fails as
// a full disk does. A negative limit ends it.
void setWriteLimitForTesting(qint64 bytes);
