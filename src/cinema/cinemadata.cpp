/*
 * Holds the cinema tables in memory and answers the day queries of the cinema views. finishTables
 * sorts cinemas and films with compareNames and builds three indexes over the screenings: their
 * start times in seconds, and their positions ordered by film id and by cinema id. A query first
 * narrows to the day's range of positions with dayRange, a binary search on the start times, then
 * searches one id's position list for the first position inside that range. The indexes are valid
 * only from finishTables until clearTables, and the day search relies on screenings being in
 * ascending order of start.
 */
#include "cinema/cinemadata.h"

#include "platform/oledate.h"
#include "tvdata/dates.h"

#include <QChar>

#include <algorithm>
#include <memory>

namespace {

// The sort keys of all units, made once: the lower case doubled, Ё and ё
// put just after е.
const std::uint32_t* nameKeys()
{
    // Each unit's key is twice its lower-case value, which leaves every odd key free: Ё and ё both
    // get the key of е plus one, so they follow е and come before the next letter, whose key is
    // two more than е's.
    static const std::unique_ptr<std::uint32_t[]> keys = [] {
        // 65,536 entries cover every char16_t, so keys[a[i]] can be read for any unit without a
        // range check.
        auto table = std::make_unique<std::uint32_t[]>(0x10000);
        for (std::uint32_t c = 0; c < 0x10000; ++c)
            table[c] = 2u * QChar::toLower(static_cast<char16_t>(c));
        table[u'Ё'] = table[u'ё'] = 2u * u'е' + 1;
        return table;
    }();
    return keys.get();
}

// Positions 0 .. n-1 ordered by a key of the given number of 16-bit digits,
// equal keys keeping their order: a radix sort, linear in n, for large
// tables; a small one is sorted directly rather than clearing 65,536 counts
// per digit for it.
template <typename Key>
void orderByKey(std::vector<int>& out, int n, int digits, Key key)
{
    std::vector<int> from(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        from[i] = i;
    // Below 4096 positions a stable sort costs less than clearing and summing the 65,537 counts
    // once per digit.
    if (n < 4096) {
        std::stable_sort(from.begin(), from.end(), [&key](int a, int b) { return key(a) < key(b); });
        out = std::move(from);
        return;
    }
    std::vector<int> to(static_cast<std::size_t>(n));
    // Counts go one slot up, at digit + 1, so after the running sum start[d] is the first output
    // slot of digit d: digits 0, 2, 0 give counts start[1] = 2 and start[3] = 1, sums 0, 2, 2, 3,
    // and digit 2 lands at slot 2.
    std::vector<int> start(0x10001);
    // The lowest 16 bits go first; each pass is stable, so after the last pass positions follow
    // the whole key and equal keys keep ascending position order.
    for (int digit = 0; digit < digits; ++digit) {
        const int shift = 16 * digit;
        std::fill(start.begin(), start.end(), 0);
        for (int p : from)
            ++start[(key(p) >> shift & 0xFFFF) + 1];
        for (int d = 1; d <= 0x10000; ++d)
            start[d] += start[d - 1];
        for (int p : from)
            to[start[key(p) >> shift & 0xFFFF]++] = p;
        // After the swap from holds this pass's output, the input of the next pass and the final
        // result.
        from.swap(to);
    }
    out = std::move(from);
}

}  // namespace

int compareNames(const char16_t* a, int aLength, const char16_t* b, int bLength)
{
    const std::uint32_t* keys = nameKeys();
    const int n = std::min(aLength, bLength);
    for (int i = 0; i < n; ++i) {
        std::uint32_t x = keys[a[i]], y = keys[b[i]];
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Texts equal by key over the shorter length: the shorter one comes first.
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    // Same length and same keys: the raw units break the tie, so zero comes only from identical
    // texts, and an upper-case letter (lower code) comes before its lower-case form.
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
    // Resetting the pool frees all record texts, so this runs together with clearing the tables
    // that point into it.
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

    // startSeconds_ runs parallel to screenings, one entry per position, and is what dayRange
    // searches.
    const int n = screeningCount();
    startSeconds_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        startSeconds_[i] = oleSeconds(screenings[i].start);
    // Film ids are 32-bit, hence two 16-bit digits; cinema ids are 16-bit, one digit.
    orderByKey(byFilmId_, n, 2, [this](int p) { return screenings[p].film; });
    orderByKey(byCinemaId_, n, 1, [this](int p) { return std::uint32_t{screenings[p].cinema}; });
}

void CinemaData::dayRange(double date, int& first, int& end) const
{
    // Days are taken as 86,400 seconds from the midnight of the date's day; first is the first
    // screening at or after that midnight, end the first at or after the next one, so an empty day
    // gives first == end.
    const long long from = oleSeconds(oleDay(date));
    const long long to = from + 86400;
    first = static_cast<int>(std::lower_bound(startSeconds_.begin(), startSeconds_.end(), from) - startSeconds_.begin());
    // The search starts at first, since end is never before it.
    end = static_cast<int>(std::lower_bound(startSeconds_.begin() + first, startSeconds_.end(), to) - startSeconds_.begin());
}

std::pair<const int*, const int*> CinemaData::filmPositions(std::uint32_t filmId) const
{
    const int* begin = byFilmId_.data();
    const int* end = begin + byFilmId_.size();
    // equal_range calls the comparison both ways round; if constexpr tells a position (int) on the
    // left from the id on the left and compares the screening's film with the id.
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
    // With neither id given, the first screening of the day is the answer.
    if (filmId < 0 && cinemaId < 0)
        return first;
    // The screenings are in ascending order of start, so the first match of
    // the day in an id's list is the first match in the table.
    std::pair<const int*, const int*> list;
    if (filmId >= 0) {
        // Ids beyond the stored field's range can match no screening.
        if (filmId > 0xFFFFFFFFLL)
            return -1;
        list = filmPositions(static_cast<std::uint32_t>(filmId));
    } else {
        if (cinemaId > 0xFFFF)
            return -1;
        list = cinemaPositions(static_cast<std::uint16_t>(cinemaId));
    }
    // Within one id the positions are ascending, so lower_bound finds the first one at or after
    // the day's start.
    const int* p = std::lower_bound(list.first, list.second, first);
    for (; p != list.second && *p < end; ++p) {
        // With only one id given the list already holds just that id's screenings, so any position
        // inside the day matches; with both, the cinema is checked on the film's list.
        if (filmId < 0 || cinemaId < 0 || screenings[*p].cinema == cinemaId)
            return *p;
    }
    return -1;
}
