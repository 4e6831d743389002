// Which logo of logopak.dll each channel gets: a small text file the user
// edits, one "channel name = logo number" a line, "#" starting a comment.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class LogoMap {
public:
    // The logo cell logopak.dll keeps blank for channels it has no logo for.
    static constexpr int kNoLogo = 15;

    // Reads a map file; false with the file, line and reason when it can't be
    // read or a line is not "name = number" with a number of 0-255.
    bool load(const QString& path, QString* error);

    // Where the importers look for a map when none is named, in order: the
    // user's own in the program folder, then the one an installation ships
    // in ../lib/orbiscope beside the commands.
    static QStringList defaultPaths();
    // The first of those that exists, or an empty string.
    static QString defaultPath();

    // The logo of a channel name, compared without regard to case and runs of
    // spaces; a name that is not listed is tried without a trailing "HD",
    // "SD" or "4K". kNoLogo when neither is listed.
    int logoFor(const QString& channelName) const;

    int size() const { return static_cast<int>(logos_.size()); }

private:
    QHash<QString, int> logos_;
};
