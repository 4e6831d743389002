#include "fuzzsupport.h"

#include "platform/messages.h"
#include "platform/programfolder.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace {

QString makeHome()
{
    // A memory file system where there is one: the targets write a file per run.
    QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    // Folders of earlier runs that stopped at a finding.
    for (const QString& old : QDir(base).entryList({QStringLiteral("orbiscope-fuzz-*")}, QDir::Dirs)) {
        const pid_t pid = old.section(u'-', 2).toInt();
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(base + u'/' + old).removeRecursively();
    }
    QString home = base + QStringLiteral("/orbiscope-fuzz-%1/").arg(::getpid());
    QDir().mkpath(home + QStringLiteral("ORBBase"));
    QDir().mkpath(home + QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("config")));
    QFile::copy(executableFolder() + QStringLiteral("logopak.dll"), home + QStringLiteral("logopak.dll"));
    setProgramFolderForTesting(home);
    appSettings().DATPath = String::fromQString(home + QStringLiteral("ORBBase"));
    setMessageSink([](const QString&, const QString&, MessageIcon) {});
    std::atexit([] { QDir(fuzzHome()).removeRecursively(); });
    return home;
}

}  // namespace

const QString& fuzzHome()
{
    static const QString home = makeHome();
    return home;
}

void writeInput(const QString& name, const std::uint8_t* data, std::size_t size)
{
    QFile f(fuzzHome() + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        finding("the input could not be written");
}

QByteArray readFile(const QString& name)
{
    QFile f(fuzzHome() + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void finding(const char* what)
{
    std::fprintf(stderr, "orbiscope fuzz: invariant broken: %s\n", what);
    std::abort();
}
