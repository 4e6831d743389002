/*
 * Updates the stored TV and cinema data from their configured sources. For each kind, fetchFeed
 * streams the feed into a gzip .part file, conditionally when validators from an earlier fetch of
 * the same source are kept. The importer parses that copy and writes the container file, and only
 * then is the .part renamed over the kept copy and the validators rewritten. runFeedUpdate does TV
 * first, then cinema unless TV failed or was cancelled, and merges both into one outcome with a
 * message for the user. The host is told the stage and progress and is polled for cancellation
 * throughout.
 */
#include "orbpack/feedupdate.h"

#include "orbpack/channelchoice.h"
#include "orbpack/cinemajson.h"
#include "orbpack/containerwriter.h"
#include "orbpack/feedinput.h"
#include "orbpack/feedread.h"
#include "orbpack/importinput.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "platform/filewriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTimeZone>

#include <cstdio>

#include <zlib.h>

namespace {

constexpr int kMaxChannels = 255;
constexpr qint64 kMaxCinemaFeed = 64 * 1024 * 1024;

// An empty or unknown zone id falls back to the system zone rather than failing the import.
QTimeZone zoneOf(const QString& id)
{
    const QTimeZone zone(id.trimmed().toUtf8());
    return !id.trimmed().isEmpty() && zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// dataFolder is joined without a separator, so it must end with one: "/data/" and "tv" give
// "/data/feed-tv.ini".
QString validatorsPath(const QString& dataFolder, const QString& kind)
{
    return dataFolder + QStringLiteral("feed-%1.ini").arg(kind);
}

// A digest, not the address: a password in a URL is never written out.
QByteArray sourceDigest(const QString& source)
{
    return QCryptographicHash::hash(source.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
}

QMap<QByteArray, QByteArray> readFields(const QString& path)
{
    QMap<QByteArray, QByteArray> fields;
    QFile file(path);
    // A missing file has size 0 and fails to open, and a file over 64 KB is ignored. Either way
    // the empty map makes the next request unconditional.
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
        return fields;
    return keyValueLines(file.readAll());
}

// The reason a feed could not be had, in the user's words.
QString fetchReason(const QString& why)
{
    struct Known {
        const char* part;
        const char16_t* text;
    };
    static const Known kKnown[] = {
        {"HTTP", u"сервер ответил ошибкой"},
        {"no connection", u"нет соединения с сервером"},
        {"no byte came", u"сервер перестал отвечать"},
        {"larger than", u"лента слишком велика"},
        {"inflates to more", u"лента слишком велика"},
        {"redirects", u"сервер перенаправляет не туда"},
        {"certificate", u"сертификату сервера нельзя доверять"},
        {"cut short", u"лента пришла не полностью"},
        {"damaged", u"сжатые данные повреждены"},
        {"can't read", u"файл не читается"},
        {"resolve", u"сервер не найден"},
    };
    // The first entry whose text occurs in the reason, ignoring case, wins, so table order
    // matters; "HTTP 503" maps to the server-error phrase. Any other reason is shown as a lost
    // connection, with the raw text in brackets.
    for (const Known& k : kKnown)
        if (why.contains(QLatin1String(k.part), Qt::CaseInsensitive))
            return QString::fromUtf16(k.text) + QStringLiteral(" (") + why + u')';
    return QStringLiteral("нет соединения с сервером (%1)").arg(why);
}

FeedUpdateOutcome outcome(FeedUpdateOutcome::Result result, const QString& message)
{
    FeedUpdateOutcome o;
    o.result = result;
    o.message = message;
    return o;
}

// Fetches a feed into `part` as gzip. Installed: fetched.
FeedUpdateOutcome fetchFeed(const QString& source, const QString& kind, const FeedUpdateJob& job,
                            FeedUpdateHost& host, const QString& part, FeedValidators& got)
{
    FeedLimits limits;
    limits.connectSeconds = job.connectSeconds;
    limits.stallSeconds = job.stallSeconds;
    // Returning false from watch ends a download, which is how a cancel reaches a transfer in
    // progress. total is 0 until a size is announced, so the range is set only then.
    limits.watch = [&host](qint64 now, qint64 total) {
        if (total > 0)
            host.progressRange(total);
        host.progress(now);
        return !host.cancelRequested();
    };
    FeedInput input(source.trimmed(), limits);
    FeedValidators ask;
    const auto fields = readFields(validatorsPath(job.dataFolder, kind));
    // Validators are sent only when a kept copy exists and came from this same source. Otherwise
    // an Unchanged answer would leave no data, or data from another address, in place.
    if (QFileInfo::exists(keptFeedPath(job.dataFolder, kind)) && fields.value("source") == sourceDigest(source)) {
        ask.etag = QString::fromUtf8(fields.value("etag"));
        ask.lastModified = QString::fromUtf8(fields.value("last-modified"));
    }
    host.stage(FeedUpdateHost::Connecting);
    switch (input.start(ask)) {
    case FeedInput::Result::Unchanged:
        return outcome(FeedUpdateOutcome::Unchanged, QString());
    case FeedInput::Result::Failed:
        if (host.cancelRequested())
            return outcome(FeedUpdateOutcome::Cancelled, QStringLiteral("Загрузка прервана"));
        return outcome(FeedUpdateOutcome::Failed,
                       QStringLiteral("Ленту не удалось загрузить: %1.").arg(fetchReason(input.failure())));
    case FeedInput::Result::Opened:
        break;
    }
    host.stage(FeedUpdateHost::Receiving);
    // For a local file the bar is driven by its size on disk. total counts inflated bytes and can
    // exceed that size for a compressed file, so progress is clamped with min.
    const qint64 localSize = input.isRemote() ? 0 : QFileInfo(source.trimmed()).size();
    if (localSize > 0)
        host.progressRange(localSize);
    // The part always holds gzip at level 6, whatever the source used, since FeedInput has already
    // inflated gzip or xz. The importers reopen it through FeedInput, which tells gzip by its
    // first bytes.
    gzFile out = gzopen(QFile::encodeName(part).constData(), "wb6");
    if (!out)
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Ошибка записи файла: %1").arg(part));
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    bool written = true;
    for (qint64 n; (n = input.read(chunk.data(), chunk.size())) > 0;) {
        if (host.cancelRequested())
            break;
        written = gzwrite(out, chunk.constData(), static_cast<unsigned>(n)) == n;
        if (!written)
            break;
        total += n;
        if (localSize > 0)
            host.progress(std::min(total, localSize));
    }
    // gzclose runs on every exit from the loop, so the handle is released. Its result joins
    // written, so an error while flushing the last block counts as a write failure.
    written = gzclose(out) == Z_OK && written;
    // Cancel is checked first, then a network or decompression failure, which only ends the loop,
    // then the write error.
    if (host.cancelRequested())
        return outcome(FeedUpdateOutcome::Cancelled, QStringLiteral("Загрузка прервана"));
    if (input.failed())
        return outcome(FeedUpdateOutcome::Failed,
                       QStringLiteral("Ленту не удалось загрузить: %1.").arg(fetchReason(input.failure())));
    if (!written)
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Ошибка записи файла: %1").arg(part));
    got = input.validators();
    return outcome(FeedUpdateOutcome::Installed, QString());
}

FeedUpdateOutcome importTv(const QString& path, const FeedUpdateJob& job, FeedUpdateHost& host)
{
    host.stage(FeedUpdateHost::Importing);
    ChannelChoice choice;
    bool chosen = false;
    // A missing channels file, a failed load or an empty choice leaves the listing unfiltered;
    // chosen records which case held, for the messages below.
    if (!job.channelsFile.isEmpty() && QFileInfo::exists(job.channelsFile))
        chosen = choice.load(job.channelsFile, nullptr) && !choice.isEmpty();
    TvListing listing;
    if (chosen)
        listing.setChoice(&choice);
    FeedInput input(path);
    if (input.start() != FeedInput::Result::Opened)
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Сохранённая лента не читается."));
    QStringList notes;
    QString error;
    const bool read = readTvFeed(input, zoneOf(job.zone), listing, notes, &error, QStringLiteral("the feed"),
                                 [&host] { return host.cancelRequested(); });
    // Tested before the read result, because a cancelled read returns false with an empty reason,
    // which must not be reported as a bad feed.
    if (host.cancelRequested())
        return outcome(FeedUpdateOutcome::Cancelled, QStringLiteral("Загрузка прервана"));
    if (!read)
        return outcome(FeedUpdateOutcome::Failed,
                       QStringLiteral("Это не телепрограмма XMLTV или JTV (%1). Старые данные сохранены.").arg(error));
    // Counted before finish(), so the message can give the feed's own channel count.
    const int feedChannels = listing.channelCount();
    LogoMap logos;
    if (QFileInfo::exists(LogoMap::defaultPath()))
        logos.load(LogoMap::defaultPath(), nullptr);
    const TvSource source = listing.finish(QDate(), 0, logos, notes);
    int programmes = 0;
    for (const TvSourceBlock& block : source.blocks)
        programmes += static_cast<int>(block.items.size());
    // With no programmes nothing is written, so the existing chanels.dat stays as it was.
    if (programmes == 0)
        return outcome(FeedUpdateOutcome::Failed,
                       chosen ? QStringLiteral("В ленте нет передач выбранных каналов. Старые данные сохранены.")
                              : QStringLiteral("В ленте нет ни одной передачи. Старые данные сохранены."));
    QByteArray payload;
    if (!buildTvPayload(source, payload, &error)
        || !writeContainerFile(job.dataFolder + QStringLiteral("chanels.dat"), payload, 3, &error))
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Ошибка записи файла: %1").arg(error));
    FeedUpdateOutcome o = outcome(FeedUpdateOutcome::Installed, QString());
    o.channels = static_cast<int>(source.channels.size());
    o.programmes = programmes;
    o.feedChannels = feedChannels;
    // True only when no choice was applied and the feed has more than 255 channels; 300 channels
    // without a choice gives true, and 300 appears in the message.
    o.firstChannelsOnly = !chosen && feedChannels > kMaxChannels;
    return o;
}

FeedUpdateOutcome importCinema(const QString& path, const FeedUpdateJob& job, FeedUpdateHost& host)
{
    host.stage(FeedUpdateHost::Importing);
    FeedInput input(path);
    if (input.start() != FeedInput::Result::Opened)
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Сохранённая лента кинотеатров не читается."));
    QByteArray json;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 n; (n = input.read(chunk.data(), chunk.size())) > 0;) {
        // The cap is checked before appending, so json never grows past 64 MB. A cancel during the
        // read is reported as a cancel, not as an oversize feed.
        if (json.size() + n > kMaxCinemaFeed || host.cancelRequested())
            return outcome(host.cancelRequested() ? FeedUpdateOutcome::Cancelled : FeedUpdateOutcome::Failed,
                           host.cancelRequested() ? QStringLiteral("Загрузка прервана")
                                                  : QStringLiteral("Лента кинотеатров слишком велика."));
        json.append(chunk.constData(), n);
    }
    LogoMap logos;
    if (QFileInfo::exists(LogoMap::defaultPath()))
        logos.load(LogoMap::defaultPath(), nullptr);
    Cp1251Fitter fitter;
    CinemaSource source;
    QStringList notes;
    QString error;
    QByteArray payload;
    // input.failed() is checked because a cut or damaged stream just ends the loop and would
    // otherwise be parsed as truncated JSON.
    if (input.failed() || !readCinemaJson(json, QDate(), 0, logos, fitter, source, notes, &error))
        return outcome(FeedUpdateOutcome::Failed,
                       QStringLiteral("Лента кинотеатров не читается. Старые данные сохранены."));
    if (!buildCinemaPayload(source, payload, &error)
        || !writeContainerFile(job.dataFolder + QStringLiteral("cinema.dat"), payload, 3, &error))
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Ошибка записи файла: %1").arg(error));
    return outcome(FeedUpdateOutcome::Installed, QString());
}

// Fetches and imports one category; the kept copy and its validators change
// only once the import is in place.
FeedUpdateOutcome updateOne(const QString& kind, const QString& source, const FeedUpdateJob& job,
                            FeedUpdateHost& host)
{
    const QString kept = keptFeedPath(job.dataFolder, kind);
    const QString part = kept + QStringLiteral(".part");
    FeedValidators got;
    FeedUpdateOutcome fetched = fetchFeed(source, kind, job, host, part, got);
    if (fetched.result != FeedUpdateOutcome::Installed) {
        // Unchanged also lands here; the part, if any, is removed and Unchanged goes back to the
        // caller.
        QFile::remove(part);
        return fetched;
    }
    FeedUpdateOutcome imported = kind == QLatin1String("tv") ? importTv(part, job, host) : importCinema(part, job, host);
    if (imported.result != FeedUpdateOutcome::Installed) {
        QFile::remove(part);
        return imported;
    }
    // Done only after the import is written, so a failed fetch or import leaves the kept copy and
    // its validators as they were.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(kept).constData()) != 0) {
        QFile::remove(part);
        // Without validators the next request is unconditional, so a kept copy that is now stale
        // can't be answered with Unchanged.
        QFile::remove(validatorsPath(job.dataFolder, kind));
        return imported;  // the listing is in; only the next fetch costs more
    }
    // The source line is always written, so a later fetch can tell whether these validators belong
    // to its address; empty validators are left out.
    QByteArray fields = "source=" + sourceDigest(source) + '\n';
    if (!got.etag.isEmpty())
        fields += "etag=" + got.etag.toUtf8() + '\n';
    if (!got.lastModified.isEmpty())
        fields += "last-modified=" + got.lastModified.toUtf8() + '\n';
    replaceFile(validatorsPath(job.dataFolder, kind), fields);
    return imported;
}

QString installedText(const FeedUpdateOutcome& o)
{
    QString text = QStringLiteral("Данные успешно загружены: каналов %1, передач %2.").arg(o.channels).arg(o.programmes);
    if (o.firstChannelsOnly)
        text += QStringLiteral(" В ленте %1 каналов, а в списке помещается не больше 255: оставлены первые 255. "
                               "Выберите свои каналы в настройках, на странице «Источник» («Каналы»).")
                    .arg(o.feedChannels);
    return text;
}

}  // namespace

FeedUpdateOutcome runFeedUpdate(const FeedUpdateJob& job, FeedUpdateHost& host)
{
    if (!job.fetch) {
        // Without fetching, only the kept TV copy is imported again, under the job's current
        // channel choice and zone; cinema is not touched.
        const QString kept = keptFeedPath(job.dataFolder, QStringLiteral("tv"));
        if (!QFileInfo::exists(kept))
            return outcome(FeedUpdateOutcome::Failed,
                           QStringLiteral("Лента ещё не загружена: сначала загрузите данные."));
        FeedUpdateOutcome o = importTv(kept, job, host);
        if (o.result == FeedUpdateOutcome::Installed)
            o.message = installedText(o);
        return o;
    }
    if (job.tv.trimmed().isEmpty())
        return outcome(FeedUpdateOutcome::Failed, QStringLiteral("Не задан адрес телепрограммы."));
    FeedUpdateOutcome tv = updateOne(QStringLiteral("tv"), job.tv, job, host);
    // A TV failure or cancel ends the update before cinema is tried. An empty cinema source counts
    // as Unchanged.
    if (tv.result == FeedUpdateOutcome::Failed || tv.result == FeedUpdateOutcome::Cancelled)
        return tv;
    FeedUpdateOutcome cinema = outcome(FeedUpdateOutcome::Unchanged, QString());
    if (!job.cinema.trimmed().isEmpty())
        cinema = updateOne(QStringLiteral("cinema"), job.cinema, job, host);
    if (cinema.result == FeedUpdateOutcome::Cancelled)
        return cinema;
    FeedUpdateOutcome o = tv;
    // The overall result is Unchanged only when TV was unchanged and cinema installed nothing. TV
    // Unchanged with cinema Installed gives Installed with the generic message. TV Installed with
    // cinema Failed gives Installed, with the cinema error appended.
    if (tv.result == FeedUpdateOutcome::Unchanged && cinema.result != FeedUpdateOutcome::Installed) {
        o.result = FeedUpdateOutcome::Unchanged;
        o.message = QStringLiteral("У Вас актуальная версия базы");
    } else {
        o.result = FeedUpdateOutcome::Installed;
        o.message = tv.result == FeedUpdateOutcome::Installed ? installedText(tv)
                                                              : QStringLiteral("Данные успешно загружены.");
    }
    if (cinema.result == FeedUpdateOutcome::Failed)
        o.message += u' ' + cinema.message;
    return o;
}

bool readKeptFeedChannels(const QString& dataFolder, const QString& zone, QList<FeedChannel>& channels,
                          QString* error)
{
    const QString kept = keptFeedPath(dataFolder, QStringLiteral("tv"));
    FeedInput input(kept);
    // start() runs only for an existing file; either failure gives the same not-yet-loaded
    // message.
    if (!QFileInfo::exists(kept) || input.start() != FeedInput::Result::Opened) {
        if (error)
            *error = QStringLiteral("Лента ещё не загружена: сначала загрузите данные.");
        return false;
    }
    TvListing listing;
    listing.setCountOnly(true);
    QStringList notes;
    QString why;
    // The parser's reason in why is dropped; the caller gets a fixed message.
    if (!readTvFeed(input, zoneOf(zone), listing, notes, &why, QStringLiteral("the feed"))) {
        if (error)
            *error = QStringLiteral("Сохранённая лента не читается.");
        return false;
    }
    channels.clear();
    for (const TvListing::ChannelSummary& s : listing.summaries())
        channels.append({s.key, s.names, s.programmes});
    return true;
}
