#include "cinema/cinemadata.h"

#include "platform/oledate.h"
#include "tvdata/dates.h"

#include <QChar>

#include <algorithm>

namespace {

// The sort key of one unit: its lower case doubled, Ё and ё put just after е.
std::uint32_t nameKey(char16_t c)
{
    if (c == u'Ё' || c == u'ё')
        return 2u * u'е' + 1;
    char16_t lower = c;
    if (c >= u'A' && c <= u'Z')
        lower = static_cast<char16_t>(c + 32);
    else if (c >= u'А' && c <= u'Я')
        lower = static_cast<char16_t>(c + 32);
    else if (c >= 0x80)
        lower = QChar::toLower(c);
    return 2u * lower;
}

}  // namespace

int compareNames(const char16_t* a, int aLength, const char16_t* b, int bLength)
{
    const int n = std::min(aLength, bLength);
    for (int i = 0; i < n; ++i) {
        std::uint32_t x = nameKey(a[i]), y = nameKey(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

void CinemaData::clearTables()
{
    cinemas.clear();
    films.clear();
    screenings.clear();
    byFilmId_.clear();
    byCinemaId_.clear();
    startSeconds_.clear();
    textPool.reset();
    std::fill(std::begin(days), std::end(days), 0.0);
    dayCount = 0;
}

void CinemaData::finishTables()
{
    std::sort(cinemas.begin(), cinemas.end(), [](const Cinema& a, const Cinema& b) {
        return compareNames(a.name, a.nameLength, b.name, b.nameLength) < 0;
    });
    std::sort(films.begin(), films.end(), [](const Film& a, const Film& b) {
        return compareNames(a.title.text, a.title.length, b.title.text, b.title.length) < 0;
    });

    const int n = screeningCount();
    startSeconds_.resize(static_cast<std::size_t>(n));
    byFilmId_.resize(static_cast<std::size_t>(n));
    byCinemaId_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        startSeconds_[i] = oleSeconds(screenings[i].start);
        byFilmId_[i] = byCinemaId_[i] = i;
    }
    std::stable_sort(byFilmId_.begin(), byFilmId_.end(),
                     [this](int a, int b) { return screenings[a].film < screenings[b].film; });
    std::stable_sort(byCinemaId_.begin(), byCinemaId_.end(),
                     [this](int a, int b) { return screenings[a].cinema < screenings[b].cinema; });
}

void CinemaData::dayRange(double date, int& first, int& end) const
{
    const long long from = oleSeconds(oleDay(date));
    const long long to = from + 86400;
    first = static_cast<int>(std::lower_bound(startSeconds_.begin(), startSeconds_.end(), from) - startSeconds_.begin());
    end = static_cast<int>(std::lower_bound(startSeconds_.begin() + first, startSeconds_.end(), to) - startSeconds_.begin());
}

std::pair<const int*, const int*> CinemaData::filmPositions(std::uint32_t filmId) const
{
    const int* begin = byFilmId_.data();
    const int* end = begin + byFilmId_.size();
    auto range = std::equal_range(begin, end, filmId, [this](auto a, auto b) {
        if constexpr (std::is_same_v<decltype(a), int>)
            return screenings[a].film < b;
        else
            return a < screenings[b].film;
    });
    return {range.first, range.second};
}

std::pair<const int*, const int*> CinemaData::cinemaPositions(std::uint16_t cinemaId) const
{
    const int* begin = byCinemaId_.data();
    const int* end = begin + byCinemaId_.size();
    auto range = std::equal_range(begin, end, cinemaId, [this](auto a, auto b) {
        if constexpr (std::is_same_v<decltype(a), int>)
            return screenings[a].cinema < b;
        else
            return a < screenings[b].cinema;
    });
    return {range.first, range.second};
}

int CinemaData::findScreening(long long filmId, long long cinemaId, double date) const
{
    int first = 0, end = 0;
    dayRange(date, first, end);
    if (first >= end)
        return -1;
    if (filmId < 0 && cinemaId < 0)
        return first;
    // The screenings are in ascending order of start, so the first match of
    // the day in an id's list is the first match in the table.
    std::pair<const int*, const int*> list;
    if (filmId >= 0) {
        if (filmId > 0xFFFFFFFFLL)
            return -1;
        list = filmPositions(static_cast<std::uint32_t>(filmId));
    } else {
        if (cinemaId > 0xFFFF)
            return -1;
        list = cinemaPositions(static_cast<std::uint16_t>(cinemaId));
    }
    const int* p = std::lower_bound(list.first, list.second, first);
    for (; p != list.second && *p < end; ++p) {
        if (filmId < 0 || cinemaId < 0 || screenings[*p].cinema == cinemaId)
            return *p;
    }
    return -1;
}
