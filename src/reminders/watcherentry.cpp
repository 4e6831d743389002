/*
 * Finds the reminder watcher's autostart desktop entry by searching the XDG config folders in
 * order, and reads whether that entry is switched off. installedWatcherEntry and
 * watcherSwitchedOff both test the same entry with opposite conditions. When an entry exists,
 * exactly one of them returns it.
 */
#include "reminders/watcherentry.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kWatcherEntry = QStringLiteral("orbiscope-reminders.desktop");

}  // namespace

QString watcherEntryPath()
{
    QStringList folders;
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    // Empty parts, as in "a::b", are dropped, so no candidate path begins with "/autostart".
    folders << dirs.split(u':', Qt::SkipEmptyParts);
    // An installation into a prefix keeps its entry in PREFIX/etc/xdg.
    folders << QDir::cleanPath(executableFolder() + QStringLiteral("../etc/xdg"));
    for (const QString& folder : folders) {
        // The first one found is the one the session reads: the user's own
        // copy overrides the system's.
        const QString entry = folder + QStringLiteral("/autostart/") + kWatcherEntry;
        if (QFileInfo(entry).isFile())
            return entry;
    }
    return {};
}

bool autostartSwitchedOff(const QString& entryPath)
{
    QFile file(entryPath);
    // An entry that can't be opened counts as switched on.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(64 * 1024).trimmed();
        if (line.startsWith('[')) {
            // Only keys of the [Desktop Entry] group count; keys in any other group are skipped
            // until that header appears again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inEntry || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        // Values are compared without regard to case, so Hidden=TRUE counts, while the key must
        // match exactly.
        const QByteArray value = line.mid(equals + 1).trimmed().toLower();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

QString installedWatcherEntry()
{
    const QString entry = watcherEntryPath();
    return entry.isEmpty() || autostartSwitchedOff(entry) ? QString() : entry;
}

QString watcherSwitchedOff()
{
    const QString entry = watcherEntryPath();
    return !entry.isEmpty() && autostartSwitchedOff(entry) ? entry : QString();
}
