#include "cinemafuzz.h"

#include "fuzzsupport.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "cinema/filmpage.h"
#include "platform/oledate.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"

#include <algorithm>
#include <string>

namespace {

bool isPoolText(const char16_t* text, int length)
{
    return length >= 0 && std::char_traits<char16_t>::length(text) == static_cast<std::size_t>(length);
}

// The screenings of the table on the day of the date, found by walking it.
void dayOf(const CinemaData& data, double date, int& first, int& end)
{
    const long long from = oleSeconds(oleDay(date));
    first = end = 0;
    while (first < data.screeningCount() && oleSeconds(data.screenings[first].start) < from)
        ++first;
    end = first;
    while (end < data.screeningCount() && oleSeconds(data.screenings[end].start) < from + 86400)
        ++end;
}

// What findScreening must answer, by a walk of the day's part of the table.
int walkForScreening(const CinemaData& data, long long film, long long cinema, int first, int end)
{
    for (int i = first; i < end; ++i) {
        const Screening& s = data.screenings[i];
        if ((film < 0 || s.film == film) && (cinema < 0 || s.cinema == cinema))
            return i;
    }
    return -1;
}

}  // namespace

double fuzzToday()
{
    return oleDateFromParts(2026, 12, 15);
}

bool loadCinema(CinemaData& data)
{
    DataFile file = loadDataFile(kCinemaDataFileName);
    if (file.status != DataFileStatus::Loaded)
        return false;
    if (!parseCinemaPayload(data, file.payload.get(), file.length, fuzzToday())) {
        FUZZ_CHECK(data.cinemas.empty() && data.films.empty() && data.screenings.empty() && data.dayCount == 0);
        return false;
    }
    return true;
}

void queryCinema(CinemaData& data, double today)
{
    // The tables as the views take them: days ascending from today, every
    // screening on one of them and in order of time, names sorted.
    FUZZ_CHECK(data.dayCount >= 0 && data.dayCount <= DataSet::kMaxDays);
    for (int d = 0; d < data.dayCount; ++d) {
        FUZZ_CHECK(data.days[d] == oleDay(data.days[d]) && data.days[d] >= today);
        FUZZ_CHECK(d == 0 || data.days[d] > data.days[d - 1]);
        String label;
        FUZZ_CHECK(dayLabel(data.days[d], label));
    }
    for (int i = 0; i < data.screeningCount(); ++i) {
        const Screening& s = data.screenings[i];
        FUZZ_CHECK(s.kind == kKindScreening);
        FUZZ_CHECK(i == 0 || oleSeconds(s.start) >= oleSeconds(data.screenings[i - 1].start));
        FUZZ_CHECK(std::find(data.days, data.days + data.dayCount, oleDay(s.start)) != data.days + data.dayCount);
    }
    for (int c = 0; c < data.cinemaCount(); ++c) {
        const Cinema& cinema = data.cinemas[c];
        FUZZ_CHECK(cinema.kind == kKindCinema && isPoolText(cinema.name, cinema.nameLength));
        if (c > 0) {
            const Cinema& before = data.cinemas[c - 1];
            FUZZ_CHECK(compareNames(before.name, before.nameLength, cinema.name, cinema.nameLength) <= 0);
        }
    }
    for (int f = 0; f < data.filmCount(); ++f) {
        const Film& film = data.films[f];
        FUZZ_CHECK(film.kind == kKindFilm);
        for (const PoolText* text : {&film.title, &film.genre, &film.production, &film.cast, &film.description})
            FUZZ_CHECK(isPoolText(text->text, text->length));
        if (f > 0) {
            const PoolText& before = data.films[f - 1].title;
            FUZZ_CHECK(compareNames(before.text, before.length, film.title.text, film.title.length) <= 0);
        }
        if (f < 8)
            FUZZ_CHECK(!filmPageText(film).isEmpty());
    }

    // The list's questions for each day: which cinemas show anything, which
    // films a cinema shows, and their times; the answers must be those of a
    // walk of the table. The walk is bounded so a big file stays quick.
    long long budget = 50000;
    for (int d = 0; d < data.dayCount && budget > 0; ++d) {
        const double date = data.days[d];
        int first = 0, end = 0;
        dayOf(data, date, first, end);
        FUZZ_CHECK(first < end);  // a day of the table has screenings
        FUZZ_CHECK(data.findScreening(-1, -1, date + 0.5) == first);
        for (const Cinema& cinema : data.cinemas) {
            budget -= end - first;
            FUZZ_CHECK(data.findScreening(-1, cinema.id, date) == walkForScreening(data, -1, cinema.id, first, end));
            for (const Film& film : data.films) {
                if (budget-- <= 0)
                    break;
                const int found = data.findScreening(film.id, cinema.id, date);
                int n = 0;
                const Screening* previous = nullptr;
                data.forEachScreening(film.id, cinema.id, date, [&](const Screening& s) {
                    FUZZ_CHECK(&s >= data.screenings.data() && &s < data.screenings.data() + data.screeningCount());
                    FUZZ_CHECK(s.film == film.id && s.cinema == cinema.id && oleDay(s.start) == date);
                    FUZZ_CHECK(n > 0 || (found >= 0 && &s == data.screenings.data() + found));
                    FUZZ_CHECK(!previous || previous < &s);
                    previous = &s;
                    ++n;
                });
                FUZZ_CHECK((found < 0) == (n == 0));
            }
        }
        for (const Film& film : data.films) {
            budget -= end - first;
            FUZZ_CHECK(data.findScreening(film.id, -1, date) == walkForScreening(data, film.id, -1, first, end));
        }
    }
    // Days the table lacks have no screenings.
    FUZZ_CHECK(data.findScreening(-1, -1, today - 1) == -1);
}

void loadAndQueryCinema()
{
    CinemaData data;
    if (loadCinema(data))
        queryCinema(data, fuzzToday());
}
