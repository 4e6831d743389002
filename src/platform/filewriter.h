// Replacing a file whole. The new bytes go to a temporary file in the same
// folder, which is renamed over the old file only once it is complete and on
// disk, so a write that fails half-way (a full disk, a quota) leaves the old
// file byte for byte.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/writeall.h"

// False when the file could not be written; error then says why, in words
// for the user, and errno holds the reason.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same for a file the program keeps for itself beside an output (a
// cache): a link in its place is replaced, never followed, and anything but
// a regular file of the user's own there is left alone and refused (ELOOP
// for a link, EPERM for another user's file).
bool replaceOwnFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The reason of a failed file operation (an errno value), in words for the user.
QString fileErrorText(int error);
