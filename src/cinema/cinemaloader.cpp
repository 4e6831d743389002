/*
 * Parses a payload into a CinemaData in three counted sections: cinemas, then films, then
 * screenings. Every text goes through a byte-to-unit table into one pool sized from the payload
 * length, and the records point into that pool. Screenings must come in ascending time. Those on
 * days before today are dropped, and each later day takes a slot in the day table until it is
 * full. parseCinemaPayload wraps the parse so that a failure or a memory shortage leaves the
 * tables empty; loadCinemaData adds the logo-module check, the file load and the messages.
 */
#include "cinema/cinemaloader.h"

#include "cinema/cinemadata.h"
#include "logopak/logomodule.h"
#include "platform/clock.h"
#include "platform/codepage1251.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/string.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"
#include "tvdata/payloadreader.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kScreeningBytes = 16;

class TextPool {
public:
    // next_ is the first free unit of a buffer the caller has sized for all texts.
    explicit TextPool(char16_t* next) : next_(next) {}
    // Converts one text of the payload into the pool.
    PoolText take(const std::uint8_t* bytes, std::size_t length)
    {
        const char16_t* table = cp1251Table();
        char16_t* start = next_;
        for (std::size_t i = 0; i < length; ++i)
            start[i] = table[bytes[i]];
        // Each text is zero-ended, so it takes length + 1 units: a 5-byte name advances next_ by
        // 6.
        start[length] = 0;
        next_ += length + 1;
        return {start, static_cast<int>(length)};
    }

private:
    char16_t* next_;
};

bool parse(CinemaData& data, const std::uint8_t* payload, std::size_t length, double today)
{
    PayloadReader in(payload, length);
    // Every text converts to at most as many units as the payload has bytes.
    data.textPool.reset(new char16_t[length + 1]);
    TextPool pool(data.textPool.get());

    int cinemaCount = in.word();
    // Each entry takes at least five bytes: a count past the end is refused
    // before anything is reserved for it.
    if (in.failed() || static_cast<std::size_t>(cinemaCount) * 5 > in.remaining())
        return false;
    data.cinemas.reserve(static_cast<std::size_t>(cinemaCount));
    for (int c = 0; c < cinemaCount; ++c) {
        Cinema cinema;
        cinema.id = in.word();
        cinema.second = in.word();
        std::size_t nameLength = 0;
        const std::uint8_t* name = in.text(nameLength);
        if (in.failed())
            return false;
        PoolText text = pool.take(name, nameLength);
        cinema.name = text.text;
        cinema.nameLength = text.length;
        data.cinemas.push_back(cinema);
    }

    int filmCount = in.word();
    // Films get the same guard, at a minimum of 12 bytes per entry.
    if (in.failed() || static_cast<std::size_t>(filmCount) * 12 > in.remaining())
        return false;
    data.films.reserve(static_cast<std::size_t>(filmCount));
    for (int f = 0; f < filmCount; ++f) {
        Film film;
        std::uint32_t low = in.word();
        std::uint32_t high = in.word();
        // The id is split into two words: low 5 and high 1 give 65541.
        film.id = low | high << 16;
        film.year = in.word();
        film.length = in.byte();
        PoolText* texts[] = {&film.title, &film.genre, &film.production, &film.cast, &film.description};
        for (PoolText* text : texts) {
            std::size_t textLength = 0;
            const std::uint8_t* bytes = in.text(textLength);
            if (in.failed())
                return false;
            *text = pool.take(bytes, textLength);
        }
        data.films.push_back(film);
    }

    int screeningCount = in.word();
    // Screening entries have a fixed size, so this bound is exact.
    if (in.failed() || static_cast<std::size_t>(screeningCount) * kScreeningBytes > in.remaining())
        return false;
    const long long todaySeconds = oleSeconds(today);
    long long previousStart = -1;
    long long previousDay = 0;  // no day yet
    // Screenings come day by day: the date of the last entry is kept and
    // reused while the characters repeat.
    std::uint8_t lastChars[8] = {};
    double day = 0;
    long long daySeconds = -1;
    data.screenings.reserve(static_cast<std::size_t>(screeningCount));
    for (int s = 0; s < screeningCount; ++s) {
        const std::uint8_t* entry = in.bytes(kScreeningBytes);
        if (!entry)
            return false;
        const int hour = entry[14], minute = entry[15];
        if (hour > 23 || minute > 59)
            return false;
        // daySeconds starts at -1, so the first entry's date is always parsed, whatever its
        // characters. Later entries reparse only when the 8 date bytes differ from the last ones.
        if (daySeconds < 0 || std::memcmp(entry + 6, lastChars, 8) != 0) {
            if (!listingDate(entry + 6, day))
                return false;
            std::memcpy(lastChars, entry + 6, 8);
            daySeconds = oleSeconds(day);
        }
        Screening screening;
        screening.cinema = static_cast<std::uint16_t>(entry[0] | entry[1] << 8);
        screening.film = entry[2] | entry[3] << 8 | entry[4] << 16 | static_cast<std::uint32_t>(entry[5]) << 24;
        // Minutes become a fraction of a day: 19:30 adds 1170 / 1440 = 0.8125.
        screening.start = day + (hour * 60 + minute) / 1440.0;
        // The views rely on ascending order; a file out of order is damaged.
        const long long start = daySeconds + hour * 3600 + minute * 60;
        // The order check runs before the past-day skip, so past screenings must be in order too.
        if (start < previousStart)
            return false;
        previousStart = start;
        if (daySeconds < todaySeconds)
            continue;
        // Once the day table is full, screenings of newer days are dropped along with their days,
        // so no screening refers to a missing day.
        if (daySeconds != previousDay) {
            // The day table holds 40 days; later days can't be shown.
            if (data.dayCount == DataSet::kMaxDays)
                continue;
            data.days[data.dayCount++] = day;
            previousDay = daySeconds;
        }
        data.screenings.push_back(screening);
    }
    data.finishTables();
    return true;
}

}  // namespace

bool parseCinemaPayload(CinemaData& data, const std::uint8_t* payload, std::size_t length, double today)
{
    // Clearing first gives the parse empty tables. Clearing again on failure removes the records
    // of a partial parse.
    data.clearTables();
    bool parsed = false;
    try {
        parsed = parse(data, payload, length, today);
    } catch (const std::bad_alloc&) {
        parsed = false;
    }
    if (!parsed)
        data.clearTables();
    return parsed;
}

ListingContent cinemaListingContent(const std::uint8_t* payload, std::size_t length, double today)
{
    // A temporary data set: only the outcome and the screening count are used.
    CinemaData data;
    if (!parseCinemaPayload(data, payload, length, today))
        return ListingContent::Damaged;
    return data.screeningCount() > 0 ? ListingContent::Listings : ListingContent::Empty;
}

bool loadCinemaData(CinemaData& data, const char16_t* fileName)
{
    LogoModule logos;
    if (!logos.module || !logos.getVersion || !logos.getCount) {
        showLogoModuleMissing();
        return false;
    }
    DataFile file = loadDataFile(fileName);
    if (file.status == DataFileStatus::Damaged) {
        showDamaged();
        return false;
    }
    // Any status other than Damaged or Loaded fails without a message.
    if (file.status != DataFileStatus::Loaded)
        return false;
    bool parsed = parseCinemaPayload(data, file.payload.get(), file.length, oleDay(localNow()));
    // The records point into the text pool, not the payload, so the payload is freed before the
    // result is checked.
    file.payload.reset();
    if (!parsed) {
        showDamaged();
        return false;
    }
    return true;
}
