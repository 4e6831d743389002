// What the TV importers share: the listing they collect from outside files,
// and its fitting into chanels.dat with the layout's limits met by leaving
// out whole days or channels, each one named on standard error.
#pragma once

#include "orbpack/importtext.h"
#include "orbpack/tvwriter.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

class ChannelChoice;
class LogoMap;

// The command line of an importer: IN OUT and its options.
struct ImportOptions {
    QString input;
    QString output;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QDate from;    // first day kept; invalid = the first day of the file
    int days = 0;  // days kept from `from`; 0 = all
    QString logoMap = QString();  // empty = the map beside the tools
    QString channels = QString();  // --channels: the channel list; empty = all of the file
};

enum ImportOption { OptionZone = 1, OptionRange = 2, OptionChannels = 4 };

// Reads "IN OUT [--tz ZONE] [--from YYYY-MM-DD] [--days N] [--logos FILE]",
// the options limited to those `allowed` names (--logos always). False with
// the reason on a wrong command line.
bool parseImportOptions(const QStringList& args, int allowed, ImportOptions& options, QString* error);

// Loads the map the options name (the default one may be absent: every
// channel then gets no logo). False with the reason.
bool loadLogoMap(const ImportOptions& options, LogoMap& map, QString* error);

class TvListing {
public:
    // The channel of a key of the source file, added at the end when new
    // (an empty name is the key).
    int channel(const QString& key, const QString& name);
    int findChannel(const QString& key) const { return keys_.value(key, -1); }
    int channelCount() const { return static_cast<int>(channels_.size()); }

    // With a choice, only its channels are kept, in its order; the
    // programmes of the others are passed over as they are read.
    void setChoice(ChannelChoice* choice) { choice_ = choice; }
    // The channel of a key with all its names, or -1 when the choice leaves
    // it out. Without a choice the same as channel().
    int declareChannel(const QString& key, const QStringList& names, const QString& name);
    // False for a key whose programmes are not wanted (a choice leaves it
    // out); a key never declared is matched by itself.
    bool wants(const QString& key);

    // Only counts each channel's programmes and days, keeping no text: for
    // a list of a feed's channels.
    void setCountOnly(bool countOnly) { countOnly_ = countOnly; }
    struct ChannelSummary {
        QString key;
        QStringList names = {};
        int programmes = 0;
        QDate first;
        QDate last;
    };
    QList<ChannelSummary> summaries() const;

    // One programme of a channel at a local day and time (minutes after
    // midnight). The text must have gone through `fitter`.
    void addProgramme(int channel, QDate day, int minutes, int category, const QString& text);

    // Makes the chanels.dat source: the days in the range that have
    // programmes (at most 40), channels in order (at most 255), each channel's
    // programmes by start, at most 65,535 in all. What is left out to get
    // there is said in `notes`, one line a cut.
    TvSource finish(QDate from, int days, const LogoMap& logos, QStringList& notes);

    Cp1251Fitter fitter;

private:
    struct Item {
        qint64 day;  // Julian day
        int minutes;
        int category;
        QString text;
    };
    struct Source {
        QString key;
        QString name;
        QList<Item> items;
        int rank = -1;  // position in the choice
        QStringList names = {};
        int count = 0;
        qint64 firstDay = 0;
        qint64 lastDay = 0;
    };
    QList<Source> channels_;
    QHash<QString, int> keys_;
    ChannelChoice* choice_ = nullptr;
    QHash<QString, bool> leftOut_;
    bool countOnly_ = false;
};

// The end of an import command: fits the listing into OUT atomically and
// prints the notes and a summary. The exit code: 0, or 1 when OUT could not
// be written (nothing is left behind then). The notes name the input `shown`.
int writeTvListing(TvListing& listing, const ImportOptions& options, const LogoMap& logos, const QString& shown);

// Prints "orbpack: TEXT" to standard error in UTF-8.
void printError(const QString& text);

// Reads --channels into choice and makes listing keep only its channels;
// false, with the reason on standard error, when the file can't be read.
// Without --channels the listing keeps every channel.
bool takeChannelChoice(const ImportOptions& options, ChannelChoice& choice, TvListing& listing);

// "1 day", "3 days": a count with its noun, for reports.
QString countText(qsizetype n, const char* one, const char* many);

// "2022-06-13" or "2022-06-13 .. 2022-06-19" of Julian days.
QString daySpanText(qint64 first, qint64 last);
