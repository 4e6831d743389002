// The program's folder: where teleorb, teleorb.ini and logopak.dll live.
#pragma once

#include <QString>

// The folder of the running executable, or ORBISCOPE_HOME when that is set.
// Always ends with "/".
QString programFolder();

// Tests point the program at a folder of their own; an empty folder restores
// the default lookup.
void setProgramFolderForTesting(const QString& folder);
