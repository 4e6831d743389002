#include "platform/programfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString& overrideFolder()
{
    static QString folder;
    return folder;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// $XDG_DATA_HOME/orbiscope, or ~/.local/share/orbiscope when that is unset
// or not an absolute path (as the base directory rules ask).
QString userFolder()
{
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return withSlash(QDir::cleanPath(data + QStringLiteral("/orbiscope")));
}

bool isOwnFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return QFileInfo::exists(folder + QStringLiteral("logopak.dll")) && ::access(path.constData(), W_OK) == 0;
}

// Files an installed copy ships for every user: where they lie relative to
// the executable's folder, and their name.
struct InstalledFile {
    const char* folder;
    const char* name;
};
constexpr InstalledFile kInstalledFiles[] = {
    {"../lib/orbiscope/", "logopak.dll"},
    {"../share/orbiscope/", "trusted.pem"},
};

}  // namespace

QString executableFolder()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return withSlash(QDir::currentPath());
    buffer[n] = 0;
    return withSlash(QFileInfo(QString::fromLocal8Bit(buffer)).absolutePath());
}

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    QByteArray home = qgetenv("ORBISCOPE_HOME");
    if (!home.isEmpty())
        return withSlash(QDir(QString::fromLocal8Bit(home)).absolutePath());
    static const QString chosen = [] {
        QString own = executableFolder();
        return isOwnFolder(own) ? own : userFolder();
    }();
    return chosen;
}

bool prepareProgramFolder(QString* error)
{
    const QString folder = programFolder();
    const QString own = executableFolder();
    if (folder == own)
        return true;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = folder;
        return false;
    }
    for (const InstalledFile& f : kInstalledFiles) {
        const QString name = QString::fromLatin1(f.name);
        const QString target = folder + name;
        const QString source = QDir::cleanPath(own + QString::fromLatin1(f.folder) + name);
        if (!QFileInfo::exists(target) && QFileInfo::exists(source)) {
            // A copy under a temporary name renamed into place: a start cut
            // short never leaves half a module behind.
            const QString partial = target + QStringLiteral(".part");
            QFile::remove(partial);
            if (QFile::copy(source, partial)) {
                QFile(partial).setPermissions(QFile(source).permissions() | QFile::WriteOwner);
                QFile::rename(partial, target);
            }
        }
    }
    return true;
}

void setProgramFolderForTesting(const QString& folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withSlash(folder);
}
