// How orbpack prints what a loader gave: dates, escaped texts, and the data
// folder of a file named on the command line.
#pragma once

#include "settings/string.h"

#include <QString>

QString dateText(double date, bool withTime);

// Tabs, line ends and backslashes escaped so a line stays a line.
QString escaped(const char16_t* text, int length);

// Points the data folder at the file's folder and returns the file's name.
String useFolderOf(const QString& path);
