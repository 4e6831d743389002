/*
 * Builds one scratch program folder per process and gives the targets helpers that work inside it.
 * fuzzHome creates the folder on its first call, and writeInput, readFile and writePayloadInput
 * all resolve names against it, so whichever runs first sets everything up. storedContainer wraps
 * a payload in a container whose deflate stream is made only of stored blocks, followed by a
 * CRC-32 and a length trailer. finding prints a broken invariant to stderr and aborts.
 */
#include "fuzzsupport.h"

#include "platform/messages.h"
#include "platform/programfolder.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

#include <signal.h>
#include <unistd.h>

namespace {

QString makeHome()
{
    // A memory file system where there is one: the targets write a file per run.
    QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    // Folders of earlier runs that stopped at a finding.
    for (const QString& old : QDir(base).entryList({QStringLiteral("orbiscope-fuzz-*")}, QDir::Dirs)) {
        // The section from the third '-' onward is the owner's pid: a folder ending "-4242" gives
        // 4242. Signal 0 only tests whether that process exists, and the folder is removed only on
        // ESRCH, so folders of live processes, or of processes we may not signal, are left alone.
        const pid_t pid = old.section(u'-', 2).toInt();
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QDir(base + u'/' + old).removeRecursively();
    }
    QString home = base + QStringLiteral("/orbiscope-fuzz-%1/").arg(::getpid());
    QDir().mkpath(home + QStringLiteral("ORBBase"));
    QDir().mkpath(home + QStringLiteral("config"));
    // The config folder, program folder and DATPath are all pointed into the scratch folder before
    // any target reads them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("config")));
    QFile::copy(executableFolder() + QStringLiteral("logopak.dll"), home + QStringLiteral("logopak.dll"));
    setProgramFolderForTesting(home);
    appSettings().DATPath = String::fromQString(home + QStringLiteral("ORBBase"));
    setMessageSink([](const QString&, const QString&, MessageIcon) {});
    // This runs only on a normal exit. A finding calls abort, which skips it, and that is why
    // makeHome clears the folders of dead processes.
    std::atexit([] { QDir(fuzzHome()).removeRecursively(); });
    return home;
}

}  // namespace

const QString& fuzzHome()
{
    // Never destroyed: the exit handler that removes the folder runs after
    // the statics are gone.
    static const QString& home = *new QString(makeHome());
    return home;
}

void writeInput(const QString& name, const std::uint8_t* data, std::size_t size)
{
    // Truncate stops a shorter input from keeping the tail of the previous run's file. A short
    // write counts as a finding.
    QFile f(fuzzHome() + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        finding("the input could not be written");
}

QByteArray readFile(const QString& name)
{
    QFile f(fuzzHome() + name);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray storedContainer(const QByteArray& payload, int format)
{
    auto le = [](QByteArray& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The header is seven magic bytes, the format byte and two zero bytes.
    QByteArray out("ORB\x01SOL", 7);
    out.append(static_cast<char>(format & 0xFF));
    out.append(2, '\0');
    qsizetype at = 0;
    // The do-while gives an empty payload one final block of length 0. Blocks hold at most 0xFFFF
    // bytes, each with LEN and its ones' complement NLEN in little-endian order: a 70000-byte
    // payload gives a 65535-byte block that is not final, then a final block of 4465 bytes.
    do {
        const qsizetype n = std::min<qsizetype>(payload.size() - at, 0xFFFF);
        out.append(static_cast<char>(at + n == payload.size() ? 1 : 0));  // stored, final on the last
        le(out, std::uint32_t(n), 2);
        le(out, std::uint32_t(~n & 0xFFFF), 2);
        out.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    // The trailer is the payload's CRC-32 and then its size, each as 4 little-endian bytes.
    le(out, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()),
                                             static_cast<uInt>(payload.size()))),
       4);
    le(out, static_cast<std::uint32_t>(payload.size()), 4);
    return out;
}

void finding(const char* what)
{
    std::fprintf(stderr, "orbiscope fuzz: invariant broken: %s\n", what);
    std::abort();
}

bool writePayloadInput(const QString& name, const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return false;
    QByteArray file = storedContainer(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    writeInput(name, reinterpret_cast<const std::uint8_t*>(file.constData()), static_cast<std::size_t>(file.size()));
    return true;
}
