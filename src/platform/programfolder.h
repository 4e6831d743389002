// The program's folder: where teleorb.ini, calendar.ics, the data folder and
// logopak.dll live.
#pragma once

#include <QString>

// ORBISCOPE_HOME when that is set. Otherwise the folder of the running
// executable when it holds logopak.dll and may be written (a build or a
// copy unpacked by the user), else the user's own folder
// $XDG_DATA_HOME/orbiscope (~/.local/share/orbiscope): an installed copy
// keeps its module in ../lib/orbiscope and never writes beside itself.
// Always ends with "/".
QString programFolder();

// The folder of the running executable, ending with "/".
QString executableFolder();

// Makes the program folder when it is not the executable's own and copies
// in the installed files it lacks (logopak.dll and trusted.pem from
// ../lib/orbiscope next to the executable's folder).
// False, with the reason in error, when the folder can't be made.
bool prepareProgramFolder(QString* error = nullptr);

// Tests point the program at a folder of their own; an empty folder restores
// the default lookup.
void setProgramFolderForTesting(const QString& folder);
