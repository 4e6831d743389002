/*
 * Answers the TV views' queries over per-channel lists of programme positions. indexProgrammes or
 * indexRuns fills these lists in one block through layOutIndex and marks whether each channel's
 * starts ascend; the queries binary-search the lists that ascend and walk those that don't.
 * setQueryWindow sets T, T2 and startsAfter. firstProgramme then sets cursor, and nextInWindow
 * moves it forward using each programme's rankInChannel. Texts are converted from the payload only
 * when first asked for, into blocks that live until clearTables. Search compares the code page
 * bytes directly, so only the texts of matches get converted.
 */
#include "tvdata/tvdata.h"

#include "platform/clock.h"
#include "platform/codepage1251.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/dates.h"
#include "tvdata/payloadreader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The longest gap, in seconds, that still ties a programme to the one on at T, or to the one that
// follows it.
constexpr long long kFiveHours = 5 * 3600;

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool containsText(const char16_t* text, int n, const char16_t* part, int m)
{
    return String::findIn(text, n, part, m, false) >= 0;
}

// Finds a text regardless of case exactly as String::findIn does, but in the
// code page bytes of the programmes' texts, so that a search converts only
// the texts it shows: a byte matches a wanted unit when the upper case of
// the unit it stands for is the wanted unit's upper case. It first looks,
// sixteen places at a time, for places where the first two bytes can start
// the wanted text.
class CaselessByteFinder {
public:
    // upper_ maps each byte to the upper case of the unit it stands for, and wanted_ holds the
    // wanted text in upper case, so that a match is a plain equality per place.
    CaselessByteFinder(const char16_t* part, int length) : length_(length)
    {
        const char16_t* units = cp1251Table();
        for (int b = 0; b < 256; ++b)
            upper_[b] = upperUnit(units[b]);
        wanted_.resize(static_cast<size_t>(length));
        for (int k = 0; k < length; ++k)
            wanted_[k] = upperUnit(part[k]);
        // The two-byte prefilter needs two wanted units; a one-unit text uses only the
        // place-by-place loop.
        if (length < 2)
            return;
        // variants[k] lists each byte whose upper-case unit equals wanted unit k; for a wanted 'A'
        // that is both the 'A' and 'a' bytes.
        std::vector<std::uint8_t> variants[2];
        for (int k = 0; k < 2; ++k) {
            for (int b = 0; b < 256; ++b) {
                if (upper_[b] == wanted_[k])
                    variants[k].push_back(static_cast<std::uint8_t>(b));
            }
        }
        // A wanted unit no byte stands for is in no text.
        if (variants[0].empty() || variants[1].empty()) {
            never_ = true;
            return;
        }
        // The SSE2 scan compares against four fixed registers, so it runs only when neither of the
        // first two units has more than four byte variants.
        fast_ = variants[0].size() <= kMaxVariants && variants[1].size() <= kMaxVariants;
#if defined(__SSE2__)
        for (size_t v = 0; fast_ && v < kMaxVariants; ++v) {
            // With fewer than four variants the last one repeats: {0x41, 0x61} fills the registers
            // with 0x41, 0x61, 0x61, 0x61, and a repeat adds no false place.
            first_[v] = _mm_set1_epi8(static_cast<char>(variants[0][std::min(v, variants[0].size() - 1)]));
            second_[v] = _mm_set1_epi8(static_cast<char>(variants[1][std::min(v, variants[1].size() - 1)]));
        }
#endif
    }

    // Whether the first n bytes of text hold the wanted text.
    bool in(const std::uint8_t* text, int n) const
    {
        // An empty wanted text is in every text.
        if (length_ == 0)
            return true;
        if (never_)
            return false;
        int i = 0;
#if defined(__SSE2__)
        if (fast_) {
            // Places i .. i + 15, each followed by length - 1 more bytes.
            for (; i + 16 <= n - length_ + 1; i += 16) {
                __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
                __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
                __m128i one = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(at, first_[0]), _mm_cmpeq_epi8(at, first_[1])),
                                           _mm_or_si128(_mm_cmpeq_epi8(at, first_[2]), _mm_cmpeq_epi8(at, first_[3])));
                __m128i two = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(next, second_[0]), _mm_cmpeq_epi8(next, second_[1])),
                    _mm_or_si128(_mm_cmpeq_epi8(next, second_[2]), _mm_cmpeq_epi8(next, second_[3])));
                // Bit j is set where bytes j and j + 1 can start the wanted text; matchesFrom then
                // checks only units 2 onward.
                unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(one, two)));
                while (mask) {
                    if (matchesFrom(text + i + __builtin_ctz(mask), 2))
                        return true;
                    mask &= mask - 1;
                }
            }
        }
#endif
        // This loop continues from where the block scan stopped, and covers every place when fast_
        // is false or SSE2 is absent.
        for (; i + length_ <= n; ++i) {
            if (upper_[text[i]] == wanted_[0] && matchesFrom(text + i, 1))
                return true;
        }
        return false;
    }

    // Whether the first n bytes of text start with the wanted text from its
    // unit from on.
    bool startsWithRest(const std::uint8_t* text, int n, int from) const
    {
        // When the category prefix already ends in units 0 .. from - 1, the text must open with
        // the rest; fewer kept bytes than that rest means no match.
        if (length_ - from > n)
            return false;
        for (int k = from; k < length_; ++k) {
            if (upper_[text[k - from]] != wanted_[k])
                return false;
        }
        return true;
    }

    // The upper-case wanted text that prefixMatch compares the prefix with.
    const std::vector<char16_t>& wanted() const { return wanted_; }

private:
    static constexpr size_t kMaxVariants = 4;

    // Checks from unit from onward without a bound of its own: callers must ensure that length_
    // bytes follow at.
    bool matchesFrom(const std::uint8_t* at, int from) const
    {
        for (int k = from; k < length_; ++k) {
            if (upper_[at[k]] != wanted_[k])
                return false;
        }
        return true;
    }

    char16_t upper_[256];
    int length_;
    std::vector<char16_t> wanted_;
    bool fast_ = false;
    bool never_ = false;
#if defined(__SSE2__)
    // Each register repeats one byte variant of the first or second wanted unit across all sixteen
    // lanes.
    __m128i first_[kMaxVariants];
    __m128i second_[kMaxVariants];
#endif
};

// What the "<category text> " before a programme of category 1 to 5 adds to
// a search: the programme's title is that prefix and its text, cut where the
// formatter cuts.
struct PrefixMatch {
    bool always = false;        // the prefix itself holds the wanted text
    std::vector<int> overlaps;  // o: the prefix ends in the wanted text's first o units
    int textRoom = 0;           // units of the programme's text the cut keeps
};

// textRoom is kFormatLimit minus the prefix's length, and 0 when the prefix fills the limit. A
// five-unit pattern gives a six-unit prefix, so textRoom is kFormatLimit - 6.
PrefixMatch prefixMatch(const String& pattern, const std::vector<char16_t>& wanted)
{
    std::u16string prefix(pattern.text(), static_cast<size_t>(pattern.length()));
    prefix += u' ';
    PrefixMatch match;
    match.textRoom = std::max(0, String::kFormatLimit - static_cast<int>(prefix.size()));
    // A prefix longer than the limit is itself cut, because the formatter shows no more of it.
    if (prefix.size() > String::kFormatLimit)
        prefix.resize(String::kFormatLimit);
    const int n = static_cast<int>(prefix.size());
    const int m = static_cast<int>(wanted.size());
    match.always = String::findIn(prefix.data(), n, wanted.data(), m, false) >= 0;
    // Each o below m is recorded whose last o prefix units, in upper case, equal the wanted text's
    // first o. For the prefix "Sport " and wanted "T F", o = 2 matches, so the text must then
    // start with "F".
    for (int o = 1; o < m && o <= n; ++o) {
        bool ends = true;
        for (int k = 0; k < o && ends; ++k)
            ends = upperUnit(prefix[static_cast<size_t>(n - o + k)]) == wanted[static_cast<size_t>(k)];
        if (ends)
            match.overlaps.push_back(o);
    }
    return match;
}

}  // namespace

void TvData::setQueryWindow(int day, int customStartMinutes)
{
    const Settings& s = appSettings();
    // A DT of 4 gives a six-hour span; any other value is taken as hours.
    double span = (s.DT == 4 ? 6 : s.DT) * kOleHour;
    // A day outside 1 .. dayCount means now. A day without a custom start covers 24 hours from
    // midnight, or from 5:00 with Clock5, and startsAfter = 1 makes firstProgramme skip the one
    // already on. A custom start of 90 minutes adds 90 / 1440 = 0.0625 day.
    if (day <= 0 || day > dayCount) {
        windowStart = localNow();
        windowEnd = windowStart + span;
        startsAfter = 0;
    } else if (customStartMinutes < 0) {
        windowStart = days[day - 1] + (s.Clock5 ? 5 * kOleHour : 0.0);
        windowEnd = windowStart + 1.0;
        startsAfter = 1;
    } else {
        windowStart = days[day - 1] + customStartMinutes / 1440.0;
        windowEnd = windowStart + span;
        startsAfter = 0;
    }
}

// Each channel's list starts empty at its offset in the block, and the fill then advances end; the
// block always holds at least one int.
void TvData::layOutIndex(const std::vector<int>& sizes, int total)
{
    const int count = channelCount();
    positions_.reset(new int[static_cast<size_t>(std::max(total, 1))]);
    index_.assign(static_cast<size_t>(count), {});
    int* next = positions_.get();
    for (int c = 0; c < count; ++c) {
        index_[static_cast<size_t>(c)].begin = next;
        index_[static_cast<size_t>(c)].end = next;
        next += sizes[static_cast<size_t>(c)];
    }
}

void TvData::indexProgrammes()
{
    const int count = channelCount();
    std::vector<int> sizes(static_cast<size_t>(count) + 1, 0);
    // Programmes whose channel is not in the channel table are neither counted nor listed.
    for (const Programme& p : programmes) {
        if (p.channel < count)
            ++sizes[p.channel];
    }
    int total = 0;
    for (int c = 0; c < count; ++c)
        total += sizes[static_cast<size_t>(c)];
    layOutIndex(sizes, total);
    for (int i = 0; i < programmeCount(); ++i) {
        Programme& p = programmes[static_cast<size_t>(i)];
        if (p.channel >= count)
            continue;
        ChannelIndex& list = index_[p.channel];
        // A channel's list never outgrows the rank's range: a file holds at
        // most 65,535 programmes in all.
        if (list.end - list.begin > 0xFFFF)
            continue;
        // A list stops being ascending at the first programme that starts before the one listed
        // just ahead of it.
        if (list.end != list.begin && programmes[static_cast<size_t>(list.end[-1])].start > p.start)
            list.ascending = false;
        // The rank is the programme's place in its channel's list; nextInWindow resumes from it.
        p.rankInChannel = static_cast<std::uint16_t>(list.end - list.begin);
        *list.end++ = i;
    }
}

void TvData::indexRuns(const std::vector<ProgrammeRun>& runs)
{
    const int count = channelCount();
    std::vector<int> sizes(static_cast<size_t>(count), 0);
    int total = 0;
    for (const ProgrammeRun& run : runs) {
        if (run.channel < count) {
            sizes[run.channel] += run.end - run.first;
            total += run.end - run.first;
        }
    }
    layOutIndex(sizes, total);
    for (const ProgrammeRun& run : runs) {
        if (run.channel >= count)
            continue;
        ChannelIndex& list = index_[run.channel];
        // A list stays ascending only while every run ascends and each run starts no earlier than
        // the last position already listed. A channel's runs are appended in the order given.
        if (!run.ascending
            || (list.end != list.begin
                && programmes[static_cast<size_t>(list.end[-1])].start > programmes[static_cast<size_t>(run.first)].start))
            list.ascending = false;
        for (int i = run.first; i < run.end; ++i)
            *list.end++ = i;
    }
}

// The text blocks go together with the programmes whose text pointers point into them.
void TvData::clearTables()
{
    channels.clear();
    programmes.clear();
    index_.clear();
    positions_.reset();
    textBlocks_.clear();
    textBlockFree_ = 0;
    textBlockNext_ = nullptr;
    payload.reset();
    logoStrip.reset();
    dayCount = 0;
    cursor = -1;
}

Programme* TvData::firstProgramme(int channel)
{
    if (channel < 0 || channel >= channelCount() || channel >= static_cast<int>(index_.size()))
        return nullptr;
    const ChannelIndex& list = index_[channel];
    const long long t = oleSeconds(windowStart);
    // Starts are compared in whole seconds through oleSeconds, not as OLE dates.
    auto startsAtOrAfterT = [&](int position) { return oleSeconds(programmes[position].start) >= t; };

    // The first of the channel, in table order, starting at or after T.
    const int* candidate;
    // An ascending list allows a binary search; otherwise the first match in table order is found
    // by a walk.
    if (list.ascending) {
        candidate = std::partition_point(list.begin, list.end, [&](int p) { return !startsAtOrAfterT(p); });
    } else {
        candidate = std::find_if(list.begin, list.end, startsAtOrAfterT);
    }
    if (candidate == list.end)
        return nullptr;
    int result = *candidate;
    // Without startsAfter and with no start exactly at T, the one before in the list is on at T.
    // With T at 20:00 and the candidate at 20:30, a predecessor at 16:00 (four hours) is taken,
    // but one at 14:30 (5.5 hours) gives none.
    if (!startsAfter && oleSeconds(programmes[result].start) != t) {
        // The programme on at T: the one before, unless it began over 5 hours ago.
        if (candidate == list.begin)
            return nullptr;
        result = *(candidate - 1);
        if (t - oleSeconds(programmes[result].start) > kFiveHours)
            return nullptr;
    }
    // nextInWindow continues from this cursor.
    cursor = result;
    return &programmes[result];
}

Programme* TvData::nextInWindow()
{
    if (cursor < 0 || cursor >= programmeCount())
        return nullptr;
    int channel = programmes[cursor].channel;
    if (channel >= static_cast<int>(index_.size()))
        return nullptr;
    const ChannelIndex& list = index_[channel];
    const long long end = oleSeconds(windowEnd);
    // The walk resumes after the cursor's rank and takes the first later-listed programme starting
    // by T2, inclusive. In an unordered list it skips those starting after T2.
    for (const int* r = list.begin + programmes[cursor].rankInChannel + 1; r < list.end; ++r) {
        int position = *r;
        if (oleSeconds(programmes[position].start) <= end) {
            cursor = position;
            return &programmes[position];
        }
        if (list.ascending)
            break;  // every later one starts later still
    }
    // The walk ran to the end of the table.
    cursor = programmeCount();
    return nullptr;
}

Programme* TvData::nextProgramme(const Programme& programme)
{
    int channel = programme.channel;
    if (channel >= static_cast<int>(index_.size()))
        return nullptr;
    const ChannelIndex& list = index_[channel];
    const long long start = oleSeconds(programme.start);
    // The follower starts strictly after the programme and less than five hours later: a 20:00
    // start takes 21:00 (3600 s) but not 01:00 (18000 s, not below kFiveHours).
    auto follows = [&](int p) {
        long long gap = oleSeconds(programmes[p].start) - start;
        return gap > 0 && gap < kFiveHours;
    };
    // partition_point finds the first programme starting after this one; if that one is five hours
    // or more away, there is none. An unordered list gives the first in list order that qualifies.
    if (list.ascending) {
        auto later = std::partition_point(list.begin, list.end,
                                          [&](int p) { return oleSeconds(programmes[p].start) <= start; });
        return later != list.end && follows(*later) ? &programmes[*later] : nullptr;
    }
    for (const int* at = list.begin; at != list.end; ++at) {
        const int p = *at;
        if (follows(p))
            return &programmes[p];
    }
    return nullptr;
}

// A bump allocator: when the rest of the current block is too small, a block of 16K units, or of
// length + 1 if larger, is started and the old rest is left unused. A text of 100 units takes 101
// of a fresh block's 16384.
char16_t* TvData::textRoom(std::size_t length) const
{
    constexpr std::size_t kBlockUnits = 16 * 1024;
    if (length + 1 > textBlockFree_) {
        std::size_t units = std::max(kBlockUnits, length + 1);
        textBlocks_.emplace_back(new char16_t[units]);
        textBlockNext_ = textBlocks_.back().get();
        textBlockFree_ = units;
    }
    char16_t* room = textBlockNext_;
    textBlockNext_ += length + 1;
    textBlockFree_ -= length + 1;
    return room;
}

// The pointer is cached in the programme, so each text is converted once, and it stays valid until
// clearTables.
const char16_t* TvData::textOf(const Programme& programme) const
{
    if (!programme.text) {
        const auto length = static_cast<std::size_t>(programme.textLength);
        char16_t* out = textRoom(length);
        convertCp1251(payload.get() + programme.textAt, length, out);
        // convertCp1251 writes exactly length units, so the zero end is written here.
        out[length] = 0;
        programme.text = out;
    }
    return programme.text;
}

String TvData::reminderSubject(const Programme& programme) const
{
    String subject;
    // A channel outside the table leaves the subject ending in " #".
    subject.format(u"%s #", textOf(programme));
    if (programme.channel < channelCount())
        subject.append(channels[programme.channel].name);
    return subject;
}

bool TvData::markReminder(const char16_t* subject, double start)
{
    // Only programmes with the same start have their subjects built, and the first one with an
    // equal subject is marked.
    for (Programme& p : programmes) {
        if (compareTimes(p.start, start) != 0)
            continue;
        if (reminderSubject(p).equals(subject)) {
            p.reminder = 1;
            return true;
        }
    }
    return false;
}

void TvData::categorize(Programme& p) const
{
    // Categories 1 to 5 are kept; otherwise the patterns of ChanelType[5..7] decide categories 6
    // to 8 in that order, and no match leaves 0.
    if (p.category >= 1 && p.category <= 5)
        return;
    const Settings& s = appSettings();
    for (int k = 6; k <= 8; ++k) {
        const String& pattern = s.ChanelType[k - 1].pattern;
        const char16_t* text = pattern.text();
        int length = pattern.length();
        if (length == 0)
            continue;
        int from = 0;
        // The test from <= length also tries the part after the last '|'. For "news|sport", "news"
        // spans 0..4, then "sport" 5..10.
        while (from <= length) {
            int to = from;
            while (to < length && text[to] != u'|')
                ++to;
            int a = from, b = to;
            // Blanks around each alternative are trimmed before the text is searched for it.
            while (a < b && isBlank(text[a]))
                ++a;
            while (b > a && isBlank(text[b - 1]))
                --b;
            if (containsText(textOf(p), p.textLength, text + a, b - a)) {
                p.category = static_cast<std::uint8_t>(k);
                return;
            }
            from = to + 1;
        }
    }
    p.category = 0;
}

void TvData::searchProgrammes(const SearchCriteria& criteria, SearchReceiver& receiver)
{
    const char16_t* wanted = searchText.get();
    int wantedLength = textLength(wanted);
    // The search needs at least two wanted units and a day table; both day bounds are clamped into
    // it.
    if (wantedLength < 2 || dayCount <= 0)
        return;
    int dayFrom = std::clamp(criteria.dayFrom, 0, dayCount - 1);
    int dayTo = std::clamp(criteria.dayTo, 0, dayCount - 1);
    const long long from = oleSeconds(days[dayFrom]);
    const long long to = oleSeconds(days[dayTo] + 1.0);
    const Settings& s = appSettings();

    for (Programme& p : programmes)
        p.searchHeader = 0;

    long long lastDate = -1;
    const CaselessByteFinder finder(wanted, wantedLength);
    PrefixMatch prefixes[5];
    for (int k = 0; k < 5; ++k)
        prefixes[k] = prefixMatch(s.ChanelType[k].pattern, finder.wanted());
    const std::uint8_t* bytes = payload.get();
    for (Programme& p : programmes) {
        if (criteria.channel > 0 && p.channel != criteria.channel - 1)
            continue;
        long long start = oleSeconds(p.start);
        if (start < from)
            continue;
        // The scan stops at the first programme in table order that starts at or after the range
        // end.
        if (start >= to)
            break;

        const std::uint8_t* text = bytes + p.textAt;
        bool found;
        // Categories 1 to 5 show with their category prefix. A match is then the prefix holding
        // the text, the kept part holding it, or the kept part opening with the rest after an
        // overlap.
        if (p.category >= 1 && p.category <= 5) {
            const PrefixMatch& prefix = prefixes[p.category - 1];
            const int kept = std::min(p.textLength, prefix.textRoom);
            found = prefix.always || finder.in(text, kept);
            for (size_t k = 0; !found && k < prefix.overlaps.size(); ++k)
                found = finder.startsWithRest(text, kept, prefix.overlaps[k]);
        } else {
            found = finder.in(text, p.textLength);
        }
        if (!found)
            continue;

        // Only matches are categorized, so only their texts get converted.
        categorize(p);
        // A start of 90000 seconds gives the date 86400, and a header goes out whenever a match's
        // date differs from the previous match's.
        const long long date = start - start % 86400;  // the seconds of its day, as oleDay gives
        if (date != lastDate) {
            p.searchHeader = 1;
            receiver.addDateHeader(p, oleDay(p.start));
            lastDate = date;
        }
        receiver.addResult(p);
    }
}
