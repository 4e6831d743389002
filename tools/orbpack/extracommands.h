// orbpack's commands that need libraries the others don't: the importers
// (zip archives) and the update protocol's commands (libcurl, OpenSSL).
#pragma once

#include <QStringList>

// True for one of these commands.
bool isExtraCommand(const QString& command);

// Runs one of them; 2 for any other command.
int orbpackExtraCommand(const QString& command, const QStringList& args);
