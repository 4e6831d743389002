// How orbpack prints what a loader gave: dates, escaped texts, and the data
// folder of a file named on the command line.
#pragma once

#include "settings/string.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

QString dateText(double date, bool withTime);

// Tabs, line ends and backslashes escaped so a line stays a line.
QString escaped(const char16_t* text, int length);

// Points the data folder at the file's folder and returns the file's name.
String useFolderOf(const QString& path);

// The body of the JSON build commands: reads args[0], turns it into a payload
// with build, writes the container args[1]. Exit code 0, or 1 with the reason
// on standard error.
int buildContainerFromJson(const QStringList& args,
                           const std::function<bool(const QByteArray& json, QByteArray& payload, QString* error)>& build);

// Writes a dump to standard output as UTF-8: 0, or 1 with the reason on
// standard error when it could not all be written.
int writeDump(const QString& text);
