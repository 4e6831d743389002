// CinemaData: the cinema listings in memory (cinemas and films sorted by
// name, the screenings from today on, the days they fall on) and the queries
// of the cinema views.
#pragma once

#include "cinema/cinemarecords.h"
#include "tvdata/dataset.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

// The order of cinema names and film titles: letter case ignored, Ё after Е,
// otherwise by UTF-16 unit; texts equal so far are ordered by their units.
// Negative, zero or positive as a comes before, equals or follows b.
int compareNames(const char16_t* a, int aLength, const char16_t* b, int bLength);

class CinemaData : public DataSet {
public:
    CinemaData() = default;

    // The position of the first screening, in table order, of the film
    // (unless -1) in the cinema (unless -1) on the day of the date, or -1.
    int findScreening(long long filmId, long long cinemaId, double date) const;

    // Calls f(screening) for each screening of the film in the cinema on the
    // day of the date, in table order (ascending time).
    template <typename F>
    void forEachScreening(std::uint32_t filmId, std::uint16_t cinemaId, double date, F&& f) const;

    // Called by the loader when the tables are final: sorts cinemas and
    // films and builds the indexes the queries use.
    void finishTables();
    // Empties every table (a damaged file shows nothing).
    void clearTables();

    std::vector<Cinema> cinemas;
    std::vector<Film> films;
    std::vector<Screening> screenings;
    int cinemaCount() const { return static_cast<int>(cinemas.size()); }
    int filmCount() const { return static_cast<int>(films.size()); }
    int screeningCount() const { return static_cast<int>(screenings.size()); }

    // Texts of all records, sized once at load so pointers stay put.
    std::unique_ptr<char16_t[]> textPool;

    int byFilm = 0;                 // 0 grouped by cinema, 1 by film
    QPointer<QObject> modeMenu;     // the "Выборка" menu the shell made for this data

private:
    // Positions [first, end) of the screenings on the day of the date.
    void dayRange(double date, int& first, int& end) const;
    // Screening positions ordered by film id (cinema id), then position.
    std::vector<int> byFilmId_;
    std::vector<int> byCinemaId_;
    std::vector<long long> startSeconds_;
    // The part of byFilmId_ with this film id.
    std::pair<const int*, const int*> filmPositions(std::uint32_t filmId) const;
    std::pair<const int*, const int*> cinemaPositions(std::uint16_t cinemaId) const;
};

template <typename F>
void CinemaData::forEachScreening(std::uint32_t filmId, std::uint16_t cinemaId, double date, F&& f) const
{
    int first = 0, end = 0;
    dayRange(date, first, end);
    if (first >= end)
        return;
    auto [from, to] = filmPositions(filmId);
    const int* p = std::lower_bound(from, to, first);
    for (; p != to && *p < end; ++p) {
        if (screenings[*p].cinema == cinemaId)
            f(screenings[*p]);
    }
}
