#include "platform/programfolder.h"

#include "platform/programpath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Files an installed copy ships for every user: where they lie relative to
// the executable's folder, and their name. Never share/orbiscope: installed
// into ~/.local, that is the user's own folder.
struct InstalledFile {
    const char* folder;
    const char* name;
};
constexpr InstalledFile kInstalledFiles[] = {
    {"../lib/orbiscope/", "logopak.dll"},
    {"../lib/orbiscope/", "trusted.pem"},
};

}  // namespace

QString executableFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(executableFolderPath()));
}

QString programFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(programFolderPath()));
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
    setProgramFolderPathForTesting(QFile::encodeName(folder).toStdString());
}
