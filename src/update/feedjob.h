// What the program's import of the user's feeds takes and gives: plain
// records shared by the importer (in orbpack's module) and the program,
// which opens that module with the first import.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct FeedUpdateJob {
    QString tv;            // a URL or file; empty: no TV feed
    QString cinema;        // a URL or file; empty: none
    QString zone;          // IANA id of the feed's times; empty: the system's
    QString dataFolder;    // where chanels.dat, cinema.dat and the kept copies live ("…/")
    QString channelsFile;  // the channel list; absent or empty: the file's first channels
    bool fetch = true;     // false: import the kept TV copy again (a new choice)
    int connectSeconds = 30;
    int stallSeconds = 30;  // without a new byte for this long a download ends
};

// Called on the worker's thread.
class FeedUpdateHost {
public:
    enum Stage { Connecting, Receiving, Importing };
    virtual ~FeedUpdateHost() = default;
    virtual void stage(Stage stage) = 0;
    virtual void progressRange(qint64 maximum) = 0;
    virtual void progress(qint64 position) = 0;
    virtual bool cancelRequested() = 0;
};

struct FeedUpdateOutcome {
    enum Result { Installed, Unchanged, Failed, Cancelled };
    Result result = Failed;
    QString message;  // for the user, in Russian
    int channels = 0;
    int programmes = 0;
    int feedChannels = 0;            // channels of the feed read
    bool firstChannelsOnly = false;  // more than a listing holds, and no list chose
};

// A channel of the kept TV feed, for the chooser.
struct FeedChannel {
    QString id;
    QStringList names;
    int programmes = 0;
};

// The kept copy of a category's feed ("tv" or "cinema") in the data folder.
inline QString keptFeedPath(const QString& dataFolder, const QString& kind)
{
    return dataFolder + QStringLiteral("feed-%1.gz").arg(kind);
}
