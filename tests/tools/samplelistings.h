// The real listings by others that import tests and benchmarks read when
// the project sits beside them (shared/data/listings next to the source
// tree or a folder above it, or ORBISCOPE_LISTINGS). Never copied in.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString sampleListingsFolder(const QString& sourceDir)
{
    QString fromEnvironment = qEnvironmentVariable("ORBISCOPE_LISTINGS");
    if (!fromEnvironment.isEmpty())
        return QFileInfo(fromEnvironment).isDir() ? QDir(fromEnvironment).absolutePath() + u'/' : QString();
    QDir dir(sourceDir);
    for (int up = 0; up < 3 && dir.cdUp(); ++up) {
        QString candidate = dir.absoluteFilePath(QStringLiteral("shared/data/listings"));
        if (QFileInfo(candidate).isDir())
            return candidate + u'/';
    }
    return QString();
}
