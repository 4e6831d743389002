// The autostart entry of the reminder watcher (orbiscope-reminders.desktop):
// where the session finds it, and whether the user switched it off.
#pragma once

#include <QString>

// The entry the session reads: the first found of the user's autostart
// folder, those of XDG_CONFIG_DIRS and PREFIX/etc/xdg of this installation.
// Empty when none is installed.
QString watcherEntryPath();

// Whether a desktop entry is switched off for autostart: Hidden=true, or
// X-GNOME-Autostart-enabled=false (as GNOME's settings write it).
bool autostartSwitchedOff(const QString& entryPath);

// The entry when it is installed and not switched off; empty otherwise.
QString installedWatcherEntry();
// The entry when it is installed and switched off; empty otherwise.
QString watcherSwitchedOff();
