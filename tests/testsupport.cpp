/*
 * ScratchHome gives one test a temporary program folder, points XDG_CONFIG_HOME at its config
 * subfolder, and registers the folder through setProgramFolderForTesting. Its destructor puts the
 * earlier XDG_CONFIG_HOME back or unsets it. userEnvironment passes the same folder and config
 * path to child tools, together with the server address. The folder helpers take the source and
 * build paths from macros given when this file is compiled, and the program folder from the
 * running binary. The other functions read and write whole files, gzip a buffer in one pass, and
 * fill a Unix socket address.
 */
#include "testsupport.h"

#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>

ScratchHome::ScratchHome(bool withLogos)
{
    // qgetenv returns a null array when the variable is unset, which lets the destructor tell
    // "unset" apart from "set to empty".
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    // The config folder is created before XDG_CONFIG_HOME points at it.
    QDir().mkpath(path() + QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path() + QStringLiteral("config")));
    setProgramFolderForTesting(path());
    if (withLogos)
        QFile::copy(buildProgramFolder() + QStringLiteral("logopak.dll"), file(QStringLiteral("logopak.dll")));
}

ScratchHome::~ScratchHome()
{
    setProgramFolderForTesting(QString());
    // A null saved value means the variable did not exist before, so it is removed rather than set
    // to an empty string.
    if (oldConfig_.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QProcessEnvironment userEnvironment(const ScratchHome& home, const QString& server)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path());
    env.insert(QStringLiteral("ORBISCOPE_SERVER"), server);
    // This is the same config folder the constructor made, without the trailing slash.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    return env;
}

QString sourceFolder()
{
    // The path is fixed when this file is compiled.
    return QStringLiteral(ORBISCOPE_SOURCE_DIR);
}

QString buildFolder()
{
    return QStringLiteral(ORBISCOPE_BUILD_DIR);
}

QString artifactsFolder()
{
    return buildFolder() + QStringLiteral("/artifacts");
}

QString buildProgramFolder()
{
    // The trailing slash lets callers append a file name directly.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QByteArray readWholeFile(const QString& path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Returns true only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray gzip(const QByteArray& data)
{
    z_stream s{};
    // A windowBits of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a zlib
    // wrapper.
    deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound plus 32 bytes so that a single deflate call with
    // Z_FINISH can write the whole stream. total_out then trims it to the real length.
    QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(data.size()))) + 32, '\0');
    // zlib's next_in is not const, but deflate only reads from it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(static_cast<qsizetype>(s.total_out));
    deflateEnd(&s);
    return out;
}

sockaddr_un unixSocketAddress(const QString& name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // At most sizeof sun_path - 1 bytes are copied, so the zeroed last byte always ends the path.
    // On Linux, where sun_path holds 108 bytes, a longer name keeps its first 107.
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    return address;
}
