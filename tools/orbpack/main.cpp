// orbpack's executable. "query" runs here, without Qt, so that asking what is
// on now costs a process start and the reading of the listing, not the
// loading of Qt and ICU; every other command lives in the module
// orbpack-extra.so, loaded for it.
#include "orbpack/query.h"
#include "platform/programpath.h"
#include "platform/standardoutput.h"
#include "tvdata/datafile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr const char* kModuleName = "orbpack-extra.so";
#if ORBPACK_QUERY_ARENA
// Room for a large week's payload, its copy of the file and its tables;
// only what is reached is backed.
constexpr std::size_t kQueryArena = 16u << 20;
#endif

// Beside the executable in a build; in the program's library folder once
// installed. Never from the current folder or the library search path.
std::string modulePath()
{
    const std::string folder = executableFolderPath();
    for (const std::string& candidate : {folder + kModuleName, folder + "../lib/orbiscope/" + kModuleName}) {
        if (::access(candidate.c_str(), F_OK) == 0)
            return candidate;
    }
    return {};
}

int runModule(int argc, char** argv)
{
    const std::string path = modulePath();
    void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, "orbpackMain")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "orbpack: can't run '%s': %s\n", argc > 1 ? argv[1] : "orbpack",
                     path.empty() ? "orbpack-extra.so is missing beside orbpack" : ::dlerror());
        return 1;
    }
    // The module stays loaded to the end: what its commands leave behind
    // (Qt, libcurl, OpenSSL) is cleaned up at exit.
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "query") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
#if ORBPACK_QUERY_ARENA
            startBlockArena(kQueryArena);
#endif
            int status = closeStandardOutput("orbpack", queryCommand(args));
            std::_Exit(status);  // nothing is left to tidy but memory
        }
    }
    return closeStandardOutput("orbpack", runModule(argc, argv));
}
