#include "platform/programfolder.h"

#include <QByteArray>
#include <QDir>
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

QString executableFolder()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QDir::currentPath();
    buffer[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buffer)).absolutePath();
}

}  // namespace

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    QByteArray home = qgetenv("ORBISCOPE_HOME");
    if (!home.isEmpty())
        return withSlash(QDir(QString::fromLocal8Bit(home)).absolutePath());
    return withSlash(executableFolder());
}

void setProgramFolderForTesting(const QString& folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withSlash(folder);
}
