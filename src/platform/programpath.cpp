#include "platform/programpath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// The parts of a path as std::filesystem::path iterates them on this
// system: "/" for the root (the whole path when it is slashes alone), the
// names between runs of slashes, and an empty name after a trailing slash;
// with the offset of each in the path.
struct PathPart {
    std::string_view text;
    std::size_t at;
    bool isRoot() const { return at == 0 && !text.empty() && text[0] == '/'; }
};

std::vector<PathPart> pathParts(std::string_view path)
{
    std::vector<PathPart> parts;
    std::size_t i = 0;
    if (!path.empty() && path.find_first_not_of('/') == std::string_view::npos) {
        parts.push_back({path, 0});
        return parts;
    }
    if (!path.empty() && path[0] == '/') {
        parts.push_back({path.substr(0, 1), 0});
        while (i < path.size() && path[i] == '/')
            ++i;
    }
    while (i < path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        parts.push_back({path.substr(i, end - i), i});
        i = end;
        while (i < path.size() && path[i] == '/')
            ++i;
        if (i == path.size() && path.back() == '/')
            parts.push_back({path.substr(i, 0), i});
    }
    return parts;
}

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

// The current folder, or empty when it can't be had.
std::string currentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// left / right, right relative and not empty.
std::string joined(std::string left, std::string_view right)
{
    if (!left.empty() && left.back() != '/')
        left += '/';
    left += right;
    return left;
}

// The path made absolute (against the current folder) and without "." or
// ".." parts, repeated or trailing slashes.
std::string cleanAbsolute(const std::string& path)
{
    std::string p = path;
    if (p.empty() || p[0] != '/')
        p = p.empty() ? currentFolder() : joined(currentFolder(), p);
    std::string clean = lexicallyNormalPath(p);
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
    return withSlash(parentPath(buffer));
}

std::string lexicallyNormalPath(const std::string& path)
{
    std::string ret;
    if (path.empty())
        return ret;
    auto hasFileName = [&] { return !ret.empty() && ret.back() != '/'; };
    auto hasRelativePart = [&] { return ret.find_first_not_of('/') != std::string::npos; };
    // ret /= name, for a relative name (an empty one adds a slash after a
    // name and nothing else).
    auto append = [&](std::string_view name) {
        if (ret.empty()) {
            ret = name;
            return;
        }
        if (hasFileName())
            ret += '/';
        ret += name;
    };
    for (const PathPart& part : pathParts(path)) {
        if (part.isRoot()) {
            ret = part.text;
        } else if (part.text == "..") {
            if (hasFileName()) {
                // A name followed by ".." goes, unless it is ".." itself.
                const std::size_t slash = ret.rfind('/');
                const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
                if (std::string_view(ret).substr(from) != "..")
                    ret.erase(from);
                else
                    append(part.text);
            } else if (!hasRelativePart()) {
                // ".." right after the root goes.
                if (ret.empty())
                    append(part.text);
            } else {
                // ret ends with a slash: look at the name before it.
                const std::size_t end = ret.size() - 1;
                const std::size_t slash = end == 0 ? std::string::npos : ret.rfind('/', end - 1);
                const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
                if (std::string_view(ret).substr(from, end - from) != "..")
                    ret.erase(from);
                else
                    append(part.text);
            }
        } else if (part.text == ".") {
            append({});
        } else {
            append(part.text);
        }
    }
    const std::vector<PathPart> parts = pathParts(ret);
    if (parts.size() >= 2) {
        // A trailing slash after a last ".." goes.
        if (parts.back().text.empty() && parts[parts.size() - 2].text == "..")
            ret.pop_back();
    } else if (ret.empty()) {
        ret = ".";
    }
    return ret;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return joined(currentFolder(), path);
}

std::string parentPath(const std::string& path)
{
    const std::vector<PathPart> parts = pathParts(path);
    const bool relativePart = !parts.empty() && !(parts.size() == 1 && parts[0].isRoot());
    if (!relativePart)
        return path;
    if (parts.size() < 2)
        return {};
    const PathPart& parent = parts[parts.size() - 2];
    return path.substr(0, parent.at + parent.text.size());
}

std::string fileNamePart(const std::string& path)
{
    const std::vector<PathPart> parts = pathParts(path);
    if (parts.empty() || (parts.size() == 1 && parts[0].isRoot()))
        return {};
    return std::string(parts.back().text);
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
