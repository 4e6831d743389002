// orbpack's commands that need libraries its quick commands don't: the
// importers (zip archives) and the update protocol's commands (libcurl,
// OpenSSL). They live in a module, orbpack-extra.so, loaded only when one of
// them runs, so that "orbpack query" starts without those libraries.
#pragma once

#include <QStringList>

// True for a command of the module.
bool isExtraCommand(const QString& command);

// Runs the command from the module; 1 with a message when it can't be loaded.
int runExtraCommand(const QString& command, const QStringList& args);

// The module's one entry point.
extern "C" int orbpackExtraCommand(const QString& command, const QStringList& args);
