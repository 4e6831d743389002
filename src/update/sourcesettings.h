// Where the listings come from: the publisher's server (the build's default
// or another address), or the user's own feeds, imported by the program.
// Kept in source.ini of the program folder, apart from teleorb.ini; a folder
// without it uses the server as the build says.
#pragma once

#include <QString>

inline constexpr char kSourceFileName[] = "source.ini";
// The channel list of the feeds' import, beside source.ini.
inline constexpr char kChannelsFileName[] = "channels.txt";
inline constexpr int kDefaultRefreshHours = 12;

struct SourceSettings {
    QString server;  // Server: empty = the build's default
    QString tv;      // TV: a feed's URL or file; empty = the server is the source
    QString cinema;  // Cinema: the cinema feed, optional
    QString zone;    // Zone: the feed's time zone (IANA id); empty = the system's
    int refreshHours = kDefaultRefreshHours;  // RefreshHours: 0 = only by hand

    bool usesFeeds() const { return !tv.trimmed().isEmpty(); }

    // The file of a program folder ("…/" ending). Keys are read as typed;
    // unknown keys and lines are passed over; a missing file gives the
    // defaults.
    static SourceSettings load(const QString& folder);
    // Written whole by rename; keys that are empty are left out. False with
    // the reason in words for the user.
    bool save(const QString& folder, QString* error = nullptr) const;
};

// The address of the build's publisher.
QString defaultServerUrl();

// True for an address the program may ask: http:// or https:// and a host.
bool isServerAddress(const QString& text);
