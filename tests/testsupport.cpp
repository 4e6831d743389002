#include "testsupport.h"

#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

ScratchHome::ScratchHome(bool withLogos)
{
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(path() + QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path() + QStringLiteral("config")));
    setProgramFolderForTesting(path());
    if (withLogos)
        QFile::copy(buildProgramFolder() + QStringLiteral("logopak.dll"), file(QStringLiteral("logopak.dll")));
}

ScratchHome::~ScratchHome()
{
    setProgramFolderForTesting(QString());
    if (oldConfig_.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QString buildProgramFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QByteArray readWholeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
