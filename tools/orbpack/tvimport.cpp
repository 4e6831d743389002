/*
 * Turns programmes read from a feed into a listing that fits the format's limits of 40 days, 255
 * channels and 65,535 programmes. parseImportOptions and loadLogoMap set up an import, and
 * takeChannelChoice optionally restricts which channels the TvListing accepts. Channels are then
 * registered through declareChannel or wants, and programmes through addProgramme. writeTvListing
 * calls finish, which sorts the programmes, trims days, channels and programmes in turn and notes
 * each cut. It then refuses a payload without programmes before writing the file and printing a
 * summary.
 */
#include "orbpack/tvimport.h"

#include "orbpack/channelchoice.h"
#include "orbpack/containerwriter.h"
#include "orbpack/logomap.h"
#include "tvdata/tvloader.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Limits of the listing layout; finish trims to each of them and says what it dropped.
constexpr int kMaxDays = 40;
constexpr int kMaxChannels = 255;
constexpr int kMaxProgrammes = 65535;

// Days are carried as Julian day numbers throughout; this prints one as YYYY-MM-DD.
QString dayText(qint64 day)
{
    return QDate::fromJulianDay(day).toString(Qt::ISODate);
}

// The first few names and how many more.
QString someNames(const QStringList& names)
{
    // With 10 names this gives the first 8 followed by " and 2 more".
    constexpr int kShown = 8;
    QString text = names.mid(0, kShown).join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return text;
}

}  // namespace

// allowed is a mask of Option* flags: an option whose flag is missing is reported as unknown,
// while --logos is always accepted. Every argument starting with "--" consumes the next one as its
// value. Any other argument is a file, and exactly two are required: the input, then the output.
bool parseImportOptions(const QStringList& args, int allowed, ImportOptions& options, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QStringList rest = args;
    QStringList files;
    while (!rest.isEmpty()) {
        QString arg = rest.takeFirst();
        if (!arg.startsWith(QLatin1String("--"))) {
            files << arg;
            continue;
        }
        // A trailing option with no value fails here, before its name is even checked.
        if (rest.isEmpty())
            return fail(QStringLiteral("%1 needs a value").arg(arg));
        QString value = rest.takeFirst();
        if (arg == QLatin1String("--tz") && (allowed & OptionZone)) {
            options.zone = QTimeZone(value.toUtf8());
            if (!options.zone.isValid())
                return fail(QStringLiteral("\"%1\" is not a time zone this machine knows (e.g. Europe/Moscow)").arg(value));
        } else if (arg == QLatin1String("--from") && (allowed & OptionRange)) {
            options.from = QDate::fromString(value, Qt::ISODate);
            if (!options.from.isValid())
                return fail(QStringLiteral("\"%1\" is not a date YYYY-MM-DD").arg(value));
        } else if (arg == QLatin1String("--days") && (allowed & OptionRange)) {
            bool ok = false;
            options.days = value.toInt(&ok);
            if (!ok || options.days < 1 || options.days > kMaxDays)
                return fail(QStringLiteral("--days takes 1 to %1").arg(kMaxDays));
        } else if (arg == QLatin1String("--logos")) {
            options.logoMap = value;
        } else if (arg == QLatin1String("--channels") && (allowed & OptionChannels)) {
            options.channels = value;
        } else {
            return fail(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    if (files.size() != 2)
        return fail(QStringLiteral("an input file and an output file are needed"));
    options.input = files[0];
    options.output = files[1];
    return true;
}

// With no --logos given, the default map is used if one exists. Otherwise the map stays empty and
// the import still succeeds, printing only a warning.
bool loadLogoMap(const ImportOptions& options, LogoMap& map, QString* error)
{
    if (options.logoMap.isEmpty()) {
        const QString path = LogoMap::defaultPath();
        if (path.isEmpty()) {
            std::fprintf(stderr, "orbpack: no logo map (%s); every channel gets the blank logo\n",
                         qPrintable(LogoMap::defaultPaths().join(QStringLiteral(", "))));
            return true;
        }
        return map.load(path, error);
    }
    return map.load(options.logoMap, error);
}

// Looks up a channel by key, or appends it. The returned index is the channel's position in
// channels_ and stays stable because entries are only appended. A channel without a name is named
// by fitter.fit(key).
int TvListing::channel(const QString& key, const QString& name)
{
    auto it = keys_.constFind(key);
    if (it != keys_.constEnd())
        return it.value();
    int index = static_cast<int>(channels_.size());
    channels_.append({key, name.isEmpty() ? fitter.fit(key) : name, {}});
    keys_.insert(key, index);
    return index;
}

// Returns -1 for a channel the choice rejects. The rejection is cached in leftOut_, so
// choice_->take is asked once per key. Without a choice, or for a key already known, the channel
// is always taken. names is stored only while the channel still has none, so the first non-empty
// list wins.
int TvListing::declareChannel(const QString& key, const QStringList& names, const QString& name)
{
    int index = -1;
    if (!choice_ || keys_.contains(key)) {
        index = channel(key, name);
    } else {
        if (leftOut_.contains(key))
            return -1;
        const int rank = choice_->take(key, names);
        if (rank < 0) {
            leftOut_.insert(key, true);
            return -1;
        }
        index = channel(key, name);
        channels_[index].rank = rank;
    }
    if (channels_[index].names.isEmpty())
        channels_[index].names = names;
    return index;
}

bool TvListing::wants(const QString& key)
{
    if (!choice_ || keys_.contains(key))
        return true;
    // An unknown key under a choice is declared with its key as its only name, so later calls find
    // it in keys_.
    return declareChannel(key, {key}, QString()) >= 0;
}

QList<TvListing::ChannelSummary> TvListing::summaries() const
{
    QList<ChannelSummary> out;
    for (const Source& s : channels_) {
        // A channel declared without names is listed under its single name. first and last stay
        // empty until it has a programme.
        ChannelSummary summary{s.key, s.names.isEmpty() ? QStringList{s.name} : s.names, s.count, {}, {}};
        if (s.count > 0) {
            summary.first = QDate::fromJulianDay(s.firstDay);
            summary.last = QDate::fromJulianDay(s.lastDay);
        }
        out << summary;
    }
    return out;
}

void TvListing::addProgramme(int channel, QDate day, int minutes, int category, const QString& text)
{
    Source& source = channels_[channel];
    const qint64 julian = day.toJulianDay();
    // Counts and day span are kept even when countOnly_ drops the items themselves, so summaries
    // work in a counting pass.
    if (source.count++ == 0) {
        source.firstDay = source.lastDay = julian;
    } else {
        source.firstDay = std::min(source.firstDay, julian);
        source.lastDay = std::max(source.lastDay, julian);
    }
    if (!countOnly_)
        source.items.append({julian, minutes, category, text});
}

// Builds the output in five steps: the day range, the 40-day cap, the channel cap, the programme
// cap, and then blocks per day. Every cut adds a line to notes.
TvSource TvListing::finish(QDate from, int days, const LogoMap& logos, QStringList& notes)
{
    // Programmes a day, in the range asked for and the years the layout can
    // write.
    if (!from.isValid() && days > 0) {
        qint64 earliest = std::numeric_limits<qint64>::max();
        for (const Source& channel : channels_)
            for (const Item& item : channel.items)
                earliest = std::min(earliest, item.day);
        // With no --from but a --days count, the range starts at the earliest programme. For
        // example, --days 3 with programmes from 5 to 9 March keeps 5 to 7 March.
        if (earliest != std::numeric_limits<qint64>::max())
            from = QDate::fromJulianDay(earliest);
    }
    // An unset bound becomes the extreme qint64, so a missing --from or a zero days value leaves
    // that side open.
    const qint64 first = from.isValid() ? from.toJulianDay() : std::numeric_limits<qint64>::min();
    const qint64 last = from.isValid() && days > 0 ? first + days - 1 : std::numeric_limits<qint64>::max();
    const qint64 yearStart = QDate(2000, 1, 1).toJulianDay(), yearEnd = QDate(2099, 12, 31).toJulianDay();
    QMap<qint64, int> perDay;
    int outside = 0, unwritable = 0;
    for (Source& channel : channels_) {
        // Stable, so programmes at the same minute keep their feed order. The block building below
        // relies on items being grouped by day.
        std::stable_sort(channel.items.begin(), channel.items.end(), [](const Item& a, const Item& b) {
            return a.day != b.day ? a.day < b.day : a.minutes < b.minutes;
        });
        for (const Item& item : channel.items) {
            if (item.day < first || item.day > last)
                ++outside;
            else if (item.day < yearStart || item.day > yearEnd)
                ++unwritable;
            else
                ++perDay[item.day];
        }
    }
    if (outside)
        notes << QStringLiteral("%1 outside the days asked for (%2) not imported")
                     .arg(countText(outside, "programme", "programmes"),
                          from.isValid() && days > 0 ? daySpanText(first, last) : QStringLiteral("from %1").arg(dayText(first)));
    if (unwritable)
        notes << QStringLiteral("left out %1 on days before 2000 or after 2099, which a listing can't hold")
                     .arg(countText(unwritable, "programme", "programmes"));

    // QMap keys come out ascending, so dayList runs from the earliest day; dropDaysFrom always
    // cuts the latest days.
    QList<qint64> dayList = perDay.keys();
    // Keeps the first keep days and reports the rest with their programme count from perDay. For
    // 45 days and keep 40, the last 5 days go in one note.
    auto dropDaysFrom = [&](qsizetype keep, const QString& reason) {
        if (dayList.size() <= keep)
            return;
        int programmes = 0;
        for (qsizetype d = keep; d < dayList.size(); ++d)
            programmes += perDay.value(dayList[d]);
        notes << QStringLiteral("left out %1 (%2, %3): %4")
                     .arg(countText(dayList.size() - keep, "day", "days"), daySpanText(dayList[keep], dayList.back()),
                          countText(programmes, "programme", "programmes"), reason);
        dayList.resize(keep);
    };
    dropDaysFrom(kMaxDays, QStringLiteral("a listing holds at most 40 days"));

    QHash<qint64, int> dayIndex;
    // Maps a kept Julian day to its position in dayList. It must be rebuilt after every resize of
    // dayList, since membership in dayIndex is what "kept day" means below.
    auto indexDays = [&] {
        dayIndex.clear();
        for (qsizetype d = 0; d < dayList.size(); ++d)
            dayIndex.insert(dayList[d], static_cast<int>(d));
    };
    indexDays();

    // Channels: those without a programme in the kept days go first, then
    // the last ones of the file.
    QList<int> kept;
    for (int c = 0; c < channels_.size(); ++c)
        kept << c;
    // Ranks come from choice_->take, so the channels are ordered as the choice file lists them.
    if (choice_) {
        // The choice's order, and its first 255 when it names more.
        std::stable_sort(kept.begin(), kept.end(), [this](int a, int b) { return channels_[a].rank < channels_[b].rank; });
        const QStringList unmatched = choice_->unmatched();
        if (!unmatched.isEmpty())
            notes << QStringLiteral("%1 of the channel list %2 no channel of the feed: %3")
                         .arg(countText(unmatched.size(), "line", "lines"),
                              QLatin1String(unmatched.size() == 1 ? "names" : "name"), someNames(unmatched));
        if (kept.size() > kMaxChannels) {
            QStringList names;
            for (qsizetype i = kMaxChannels; i < kept.size(); ++i)
                names << channels_[kept[i]].name;
            kept.resize(kMaxChannels);
            notes << QStringLiteral("left out the last %1 of the channel list (%2): a listing holds at most 255 channels")
                         .arg(countText(names.size(), "channel", "channels"), someNames(names));
        }
    }
    static const QString kHowToChoose =
        QStringLiteral("; choose the channels to keep with --channels FILE (orbpack channels lists them)");
    // Counts a channel's programmes on kept days only. A channel whose programmes all fall on
    // dropped days counts as empty.
    auto countIn = [&](int c) {
        int n = 0;
        for (const Item& item : channels_[c].items)
            n += dayIndex.contains(item.day);
        return n;
    };
    // Reached only without a choice, since a choice already cut kept to 255.
    if (kept.size() > kMaxChannels) {
        // Marked from the end, then taken out in one pass: a file of a great
        // many channels costs a walk, not a walk per channel.
        std::vector<bool> empty(static_cast<size_t>(kept.size()), false);
        qsizetype excess = kept.size() - kMaxChannels;
        // Empty channels are taken from the end, only as many as the excess. For example, 260
        // channels with 3 empty ones near the end lose those 3, and then the last 2 of the
        // remaining 257.
        for (qsizetype i = kept.size() - 1; i >= 0 && excess > 0; --i) {
            if (countIn(kept[i]) == 0) {
                empty[static_cast<size_t>(i)] = true;
                --excess;
            }
        }
        QStringList emptyNames;
        QList<int> left;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (empty[static_cast<size_t>(i)])
                emptyNames << channels_[kept[i]].name;
            else
                left << kept[i];
        }
        kept = left;
        QStringList names;
        int programmes = 0;
        for (qsizetype i = kMaxChannels; i < kept.size(); ++i) {
            names << channels_[kept[i]].name;
            programmes += countIn(kept[i]);
        }
        kept.resize(std::min<qsizetype>(kept.size(), kMaxChannels));
        if (!emptyNames.isEmpty())
            notes << QStringLiteral("left out %1 without programmes (%2): a listing holds at most 255 channels")
                         .arg(countText(emptyNames.size(), "channel", "channels"), someNames(emptyNames))
                         + kHowToChoose;
        if (!names.isEmpty())
            notes << QStringLiteral("left out the last %1 of the file (%2; %3): a listing holds at most 255 channels")
                         .arg(countText(names.size(), "channel", "channels"), someNames(names),
                              countText(programmes, "programme", "programmes"))
                         + kHowToChoose;
    }

    // Programmes: whole days from the end until the rest fits.
    QHash<qint64, int> keptPerDay;
    // Recounted over the surviving channels only, so the programme limit ignores channels already
    // dropped.
    for (int c : kept)
        for (const Item& item : channels_[c].items)
            if (dayIndex.contains(item.day))
                ++keptPerDay[item.day];
    qint64 total = 0;
    qsizetype fitting = 0;
    // Takes days from the earliest while the running total stays within 65,535. The first day that
    // would overflow it, and every later day, are dropped.
    while (fitting < dayList.size() && total + keptPerDay.value(dayList[fitting]) <= kMaxProgrammes)
        total += keptPerDay.value(dayList[fitting++]);
    if (fitting < dayList.size()) {
        // perDay is overwritten with kept-channel counts so that dropDaysFrom reports only
        // programmes that would actually have been written.
        for (qint64 day : dayList)
            perDay[day] = keptPerDay.value(day);
        dropDaysFrom(fitting, QStringLiteral("a listing holds at most 65,535 programmes"));
        indexDays();
    }

    TvSource source;
    for (qint64 day : dayList)
        source.days.append(QDate::fromJulianDay(day));
    QList<QList<TvSourceBlock>> blocks(dayList.size());
    for (int position = 0; position < kept.size(); ++position) {
        const Source& channel = channels_[kept[position]];
        // Channel ids are 1-based positions in kept, and day numbers are 1-based positions in
        // dayList.
        const int id = position + 1;
        source.channels.append({id, logos.logoFor(channel.name), channel.name});
        TvSourceBlock* block = nullptr;
        for (const Item& item : channel.items) {
            auto d = dayIndex.constFind(item.day);
            if (d == dayIndex.constEnd())
                continue;
            // Items are sorted by day, so each channel gets one block per day it has programmes.
            // block points into that day's list, and this channel's later appends only go to later
            // days.
            if (!block || block->day != d.value() + 1) {
                blocks[d.value()].append({d.value() + 1, id, {}});
                block = &blocks[d.value()].back();
            }
            // Minutes after midnight are split into hour and minute: 605 becomes 10:05.
            block->items.append({item.minutes / 60, item.minutes % 60, item.category, item.text});
        }
    }
    // source.blocks is indexed by day position, with each day's blocks in channel order.
    for (QList<TvSourceBlock>& day : blocks)
        source.blocks.append(std::move(day));
    return source;
}

QString countText(qsizetype n, const char* one, const char* many)
{
    // countText(1, "day", "days") gives "1 day", and 3 gives "3 days".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString daySpanText(qint64 first, qint64 last)
{
    return first == last ? dayText(first) : QStringLiteral("%1 .. %2").arg(dayText(first), dayText(last));
}

void printError(const QString& text)
{
    std::fprintf(stderr, "orbpack: %s\n", text.toUtf8().constData());
}

bool takeChannelChoice(const ImportOptions& options, ChannelChoice& choice, TvListing& listing)
{
    // With no --channels file the listing keeps no choice, and every channel of the feed is
    // accepted.
    if (options.channels.isEmpty())
        return true;
    QString error;
    if (!choice.load(options.channels, &error)) {
        printError(error);
        return false;
    }
    // Must come before any channel is declared: channels added earlier bypass the choice, since
    // declareChannel takes known keys as they are.
    listing.setChoice(&choice);
    return true;
}

int writeTvListing(TvListing& listing, const ImportOptions& options, const LogoMap& logos, const QString& shown)
{
    QStringList notes;
    // Notes from finish come first, then the fitter's report on the names it fitted. Each note is
    // prefixed with shown and printed, even if the write fails later.
    TvSource source = listing.finish(options.from, options.days, logos, notes);
    QString fitted = listing.fitter.report();
    if (!fitted.isEmpty())
        notes << fitted;
    for (const QString& note : notes)
        printError(QStringLiteral("%1: %2").arg(shown, note));

    QByteArray payload;
    QString error;
    if (!buildTvPayload(source, payload, &error)) {
        printError(QStringLiteral("can't write %1: %2").arg(options.output, error));
        return 1;
    }
    // A listing without a programme would wipe the one it replaces (and
    // every subscriber's, when a server serves it).
    if (tvListingContent(reinterpret_cast<const unsigned char*>(payload.constData()),
                         static_cast<unsigned>(payload.size()))
        != ListingContent::Listings) {
        // The " in the days kept" wording is added when channels exist, since then the programmes
        // were lost to the day range or caps.
        printError(QStringLiteral("%1 holds no programme%2; %3 left as it is")
                       .arg(shown, listing.channelCount() > 0 ? QStringLiteral(" in the days kept") : QString(),
                            options.output));
        return 1;
    }
    if (!writeContainerFile(options.output, payload, 3, &error)) {
        printError(QStringLiteral("can't write %1: %2").arg(options.output, error));
        return 1;
    }
    // The summary counts what was written, after all trimming, not what the feed held.
    qsizetype programmes = 0;
    for (const TvSourceBlock& block : source.blocks)
        programmes += block.items.size();
    std::printf("%s: %s, %s, %s\n", options.output.toUtf8().constData(),
                countText(source.days.size(), "day", "days").toUtf8().constData(),
                countText(source.channels.size(), "channel", "channels").toUtf8().constData(),
                countText(programmes, "programme", "programmes").toUtf8().constData());
    return 0;
}
