// The program's folder as a path of the file system, for code that runs
// without Qt (programFolder() gives the same folder as a QString).
#pragma once

#include <string>

// See programFolder(); always ends with "/".
std::string programFolderPath();

// The folder of the running executable, ending with "/".
std::string executableFolderPath();

// Tests point the program at a folder of their own; an empty folder restores
// the default lookup.
void setProgramFolderPathForTesting(const std::string& folder);
