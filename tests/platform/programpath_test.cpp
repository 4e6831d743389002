// The path helpers give the very strings std::filesystem gives, for every
// path of a few parts: the query relies on them to find the same file.
#include "platform/programpath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Every path of up to four parts of the given names, with single and double
// slashes between them and before and after them.
std::vector<std::string> manyPaths()
{
    const std::vector<std::string> names = {"a", "bc", ".", "..", "...", ".a"};
    const std::vector<std::string> slashes = {"/", "//"};
    std::vector<std::string> paths = {"", "/", "//", "///"};
    std::vector<std::string> bodies = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& body : bodies) {
            for (const std::string& name : names) {
                if (body.empty()) {
                    longer.push_back(name);
                    continue;
                }
                for (const std::string& slash : slashes)
                    longer.push_back(body + slash + name);
            }
        }
        bodies = longer;
        for (const std::string& body : bodies) {
            for (const char* before : {"", "/", "//"}) {
                for (const char* after : {"", "/", "//"})
                    paths.push_back(before + body + after);
            }
        }
    }
    return paths;
}

TEST(ProgramPath, TakesPathsApartAsTheFileSystemLibraryDoes)
{
    const std::vector<std::string> paths = manyPaths();
    ASSERT_GT(paths.size(), 50000u);
    for (const std::string& path : paths) {
        const std::filesystem::path p(path);
        ASSERT_EQ(lexicallyNormalPath(path), p.lexically_normal().string()) << "'" << path << "'";
        ASSERT_EQ(parentPath(path), p.parent_path().string()) << "'" << path << "'";
        ASSERT_EQ(fileNamePart(path), p.filename().string()) << "'" << path << "'";
    }
}

TEST(ProgramPath, MakesPathsAbsoluteAgainstTheCurrentFolder)
{
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    for (const std::string path : {"a", "a/../b", "./x.dat", "../x", "/abs/x", "//abs", "x/"}) {
        EXPECT_EQ(absolutePath(path), std::filesystem::absolute(path).string()) << path;
        EXPECT_EQ(lexicallyNormalPath(absolutePath(path)), std::filesystem::absolute(path).lexically_normal().string())
            << path;
    }
    EXPECT_EQ(absolutePath(""), "") << "std::filesystem refuses it";
    // At the root the current folder has no name of its own.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(absolutePath("x"), std::filesystem::absolute("x").string());
    ASSERT_EQ(::chdir(here), 0);
}

}  // namespace
