/*
 * Runs an importer's listing through the program's writers and back through its loaders, comparing
 * what comes back field by field. writeAndCheckTv finishes the listing with the shared logo map,
 * builds the payload and checks that the content test agrees with whether any programme was
 * written. It then writes chanels.dat, loads it with loadTv, compares days, channels and
 * programmes in order, and runs queryTv. writeAndCheckCinema does the same for cinema.dat with
 * parseCinemaPayload and queryCinema. A writer that refuses its own importer's listing, a failed
 * write or any mismatch ends in finding.
 */
#include "importfuzz.h"

#include "cinemafuzz.h"
#include "fuzzsupport.h"
#include "tvfuzz.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "platform/oledate.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <QFile>

#include <cstdio>

namespace {

QString text(const char16_t* units, int length)
{
    // Reads exactly length UTF-16 units, so the loaded text needs no terminator for the
    // comparison.
    return QString::fromUtf16(units, length);
}

// Writes the payload as the commands do; a write that fails here (a memory
// file system with room) is a fault of the writer.
void writeOut(const char* name, const QByteArray& payload)
{
    const QString path = fuzzHome() + QStringLiteral("ORBBase/") + QLatin1String(name);
    QString error;
    // Uses format 3, the same format storedContainer writes by default.
    if (!writeContainerFile(path, payload, 3, &error)) {
        std::fprintf(stderr, "orbiscope fuzz: %s\n", qPrintable(error));
        finding("the importer's output could not be written");
    }
}

[[noreturn]] void refused(const QString& error)
{
    std::fprintf(stderr, "orbiscope fuzz: %s\n", qPrintable(error));
    finding("an importer made a listing its own writer refuses");
}

}  // namespace

const LogoMap& fuzzLogoMap()
{
    // The map is built once, on the first call. fuzzHome runs first so the scratch folder and its
    // settings exist before the map is read, and a map that fails to load is a finding.
    static const LogoMap map = [] {
        fuzzHome();
        LogoMap read;
        QString error;
        if (!loadLogoMap(ImportOptions{}, read, &error))
            finding("the logo map beside the tools could not be read");
        return read;
    }();
    return map;
}

void writeAndCheckTv(TvListing& listing)
{
    QStringList notes;
    // The notes from finish are gathered and then dropped.
    const TvSource source = listing.finish(QDate(), 0, fuzzLogoMap(), notes);
    listing.fitter.report();
    QByteArray payload;
    QString error;
    if (!buildTvPayload(source, payload, &error))
        refused(error);
    // The check every listing passes before it replaces another agrees with
    // what was written.
    qsizetype programmes = 0;
    // Counts the items over all blocks. tvListingContent must report Listings exactly when that
    // count is above zero, so a listing with no programmes is still written but is not taken as
    // listings.
    for (const TvSourceBlock& block : source.blocks)
        programmes += block.items.size();
    FUZZ_CHECK((tvListingContent(reinterpret_cast<const unsigned char*>(payload.constData()),
                                 static_cast<unsigned>(payload.size()))
                == ListingContent::Listings)
               == (programmes > 0));
    writeOut("chanels.dat", payload);

    TvData tv;
    FUZZ_CHECK(loadTv(tv));
    // Days are compared in whole seconds through oleSeconds rather than as raw doubles.
    FUZZ_CHECK(tv.dayCount == source.days.size());
    for (int d = 0; d < tv.dayCount; ++d)
        FUZZ_CHECK(oleSeconds(tv.days[d])
                   == oleSeconds(oleDateFromParts(source.days[d].year(), source.days[d].month(), source.days[d].day())));
    FUZZ_CHECK(tv.channelCount() == source.channels.size());
    for (int c = 0; c < tv.channelCount(); ++c) {
        FUZZ_CHECK(tv.channels[c].logo == source.channels[c].logo);
        FUZZ_CHECK(text(tv.channels[c].name, tv.channels[c].nameLength) == source.channels[c].name);
    }
    // p walks tv.programmes in the order the source's blocks and items were written. Each
    // programme must match its channel (channelId counts from 1, the loaded channel from 0), its
    // start (the block day's midnight plus hour*3600 + minute*60, so day 2 at 6:30 is days[1] +
    // 23400 s) and its text.
    std::size_t p = 0;
    for (const TvSourceBlock& block : source.blocks) {
        for (const TvSourceItem& item : block.items) {
            FUZZ_CHECK(p < tv.programmes.size());
            const Programme& programme = tv.programmes[p++];
            FUZZ_CHECK(programme.channel == block.channelId - 1);
            FUZZ_CHECK(oleSeconds(programme.start)
                       == oleSeconds(tv.days[block.day - 1]) + item.hour * 3600 + item.minute * 60);
            FUZZ_CHECK(text(tv.textOf(programme), programme.textLength) == item.text);
        }
    }
    // Checks that no programme was loaded beyond those written.
    FUZZ_CHECK(p == tv.programmes.size());
    queryTv(tv);
}

void writeAndCheckCinema(const CinemaSource& source, Cp1251Fitter& fitter)
{
    fitter.report();
    QByteArray payload;
    QString error;
    if (!buildCinemaPayload(source, payload, &error))
        refused(error);
    writeOut("cinema.dat", payload);

    // The cinema file is loaded and parsed directly, without a loader that owns the data.
    DataFile file = loadDataFile(kCinemaDataFileName);
    FUZZ_CHECK(file.status == DataFileStatus::Loaded);
    CinemaData data;
    // A day before the layout's first year: every screening is kept.
    const double today = oleDateFromParts(1999, 12, 31);
    FUZZ_CHECK(parseCinemaPayload(data, file.payload.get(), file.length, today));
    FUZZ_CHECK(data.cinemaCount() == source.cinemas.size());
    FUZZ_CHECK(data.filmCount() == source.films.size());
    FUZZ_CHECK(data.screeningCount() == source.screenings.size());
    for (const Cinema& cinema : data.cinemas) {
        // Ids count from 1 into the source's lists, so the range is checked before source.cinemas
        // is indexed.
        FUZZ_CHECK(cinema.id >= 1 && cinema.id <= source.cinemas.size());
        FUZZ_CHECK(text(cinema.name, cinema.nameLength) == source.cinemas[cinema.id - 1].name);
    }
    for (const Film& film : data.films) {
        FUZZ_CHECK(film.id >= 1 && film.id <= source.films.size());
        const CinemaSourceFilm& written = source.films[film.id - 1];
        FUZZ_CHECK(film.year == written.year && film.length == written.length);
        FUZZ_CHECK(text(film.title.text, film.title.length) == written.title);
        FUZZ_CHECK(text(film.genre.text, film.genre.length) == written.genre);
        FUZZ_CHECK(text(film.production.text, film.production.length) == written.country);
        FUZZ_CHECK(text(film.description.text, film.description.length) == written.description);
    }
    // The screenings of the source, in the order of time the file keeps.
    for (const CinemaSourceScreening& s : source.screenings) {
        // Each source screening must be found by its film, its cinema and a start built from its
        // date and clock.
        const double start = oleDateFromParts(s.date.year(), s.date.month(), s.date.day(), s.hour, s.minute);
        FUZZ_CHECK(data.findScreening(s.film, s.cinema, start) >= 0);
    }
    queryCinema(data, today);
}
