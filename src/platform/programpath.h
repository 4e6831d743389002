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

// Paths taken apart and put together as std::filesystem::path does it on
// this system (the same strings), without std::filesystem: a query's process
// then links none of the C++ library's locales and streams, which cost its
// start relocations, initialisers and page faults.
// path.lexically_normal().
std::string lexicallyNormalPath(const std::string& path);
// std::filesystem::absolute(path): the current folder / path for a relative
// one; empty for an empty path (which std::filesystem refuses).
std::string absolutePath(const std::string& path);
// path.parent_path() and path.filename().
std::string parentPath(const std::string& path);
std::string fileNamePart(const std::string& path);
