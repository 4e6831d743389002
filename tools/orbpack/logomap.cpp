/*
 * Loads a user-edited map of channel names to logo numbers into a hash and looks channels up in
 * it. load and logoFor both pass names through key, so a listing's name and a map line compare
 * alike whatever their case or spacing.
 */
#include "orbpack/logomap.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Trims, collapses inner runs of whitespace to one space and case-folds, so "  Channel   One " and
// "channel one" give one key.
QString key(const QString& name)
{
    return name.simplified().toCaseFolded();
}

}  // namespace

bool LogoMap::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    logos_.clear();
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        if (lineNumber == 1 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        // The last "=" splits the line, so a name may contain one: "A=B = 3" maps "a=b" to 3.
        qsizetype equals = line.lastIndexOf(u'=');
        bool ok = false;
        int logo = equals > 0 ? line.mid(equals + 1).trimmed().toInt(&ok) : -1;
        QString name = equals > 0 ? key(line.left(equals)) : QString();
        if (!ok || logo < 0 || logo > 255 || name.isEmpty()) {
            if (error)
                *error = QStringLiteral("%1:%2: not \"channel name = logo number (0-255)\"").arg(path).arg(lineNumber);
            return false;
        }
        // A name that is repeated keeps the number from its last line.
        logos_.insert(name, logo);
    }
    return true;
}

QStringList LogoMap::defaultPaths()
{
    return {programFolder() + QStringLiteral("logomap.txt"),
            QDir::cleanPath(executableFolder() + QStringLiteral("../lib/orbiscope/logomap.txt"))};
}

QString LogoMap::defaultPath()
{
    for (const QString& path : defaultPaths()) {
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

int LogoMap::logoFor(const QString& channelName) const
{
    QString name = key(channelName);
    auto it = logos_.constFind(name);
    if (it != logos_.constEnd())
        return it.value();
    // This is matched against the folded key, so "Sport HD" falls back to "sport". Only one suffix
    // is removed.
    static const QRegularExpression quality(QStringLiteral("\\s+(hd|sd|4k|uhd)$"));
    name.remove(quality);
    it = logos_.constFind(name);
    return it != logos_.constEnd() ? it.value() : kNoLogo;
}
