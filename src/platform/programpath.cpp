#include "platform/programpath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

std::string& overrideFolder()
{
    static std::string folder;
    return folder;
}

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The path made absolute (against the current folder) and without "." or
// ".." parts, repeated or trailing slashes.
std::string cleanAbsolute(const std::string& path)
{
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ignored;
        p = std::filesystem::current_path(ignored) / p;
    }
    std::string clean = p.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// $XDG_DATA_HOME/orbiscope, or ~/.local/share/orbiscope when that is unset
// or not an absolute path (as the base directory rules ask).
std::string userFolder()
{
    std::string data = environment("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') {
        std::string home = environment("HOME");
        data = (home.empty() ? std::string("/") : home) + "/.local/share";
    }
    return withSlash(cleanAbsolute(data + "/orbiscope"));
}

bool isOwnFolder(const std::string& folder)
{
    return ::access((folder + "logopak.dll").c_str(), F_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::string executableFolderPath()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return withSlash(cleanAbsolute("."));
    buffer[n] = 0;
    return withSlash(std::filesystem::path(buffer).parent_path().string());
}

std::string programFolderPath()
{
    if (!overrideFolder().empty())
        return overrideFolder();
    const std::string home = environment("ORBISCOPE_HOME");
    if (!home.empty())
        return withSlash(cleanAbsolute(home));
    static const std::string chosen = [] {
        std::string own = executableFolderPath();
        return isOwnFolder(own) ? own : userFolder();
    }();
    return chosen;
}

void setProgramFolderPathForTesting(const std::string& folder)
{
    overrideFolder() = folder.empty() ? std::string() : withSlash(folder);
}
