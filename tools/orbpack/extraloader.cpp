// orbpack's side: finding and loading the module.
#include "orbpack/extracommands.h"

#include "platform/programfolder.h"

#include <QFile>

#include <cstdio>

#include <dlfcn.h>

namespace {

constexpr const char* kModuleName = "orbpack-extra.so";

// Beside the executable in a build; in the program's library folder once
// installed. Never from the current folder or the library search path.
QString modulePath()
{
    const QString folder = executableFolder();
    for (const QString& candidate : {folder + QLatin1String(kModuleName),
                                     folder + QStringLiteral("../lib/orbiscope/") + QLatin1String(kModuleName)}) {
        if (QFile::exists(candidate))
            return candidate;
    }
    return {};
}

}  // namespace

bool isExtraCommand(const QString& command)
{
    for (const char* name : {"xmltv", "jtv", "cinema-json", "download", "keygen", "sign"}) {
        if (command == QLatin1String(name))
            return true;
    }
    return false;
}

int runExtraCommand(const QString& command, const QStringList& args)
{
    const QString path = modulePath();
    void* module = path.isEmpty() ? nullptr : ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(const QString&, const QStringList&);
    auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, "orbpackExtraCommand")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "orbpack: can't run '%s': %s\n", qPrintable(command),
                     path.isEmpty() ? "orbpack-extra.so is missing beside orbpack" : ::dlerror());
        if (module)
            ::dlclose(module);
        return 1;
    }
    // The module stays loaded to the end: what its commands leave behind
    // (libcurl, OpenSSL) is cleaned up at exit.
    return entry(command, args);
}
