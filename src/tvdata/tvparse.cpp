// Parsing a chanels.dat payload into the tables.
#include "tvdata/tvloader.h"

#include "logopak/logomodule.h"
#include "logopak/logostrip.h"
#include "tvdata/datafile.h"
#include "tvdata/dates.h"
#include "tvdata/payloadreader.h"
#include "tvdata/tvdata.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kCell = 24;
constexpr int kCellsPerRow = 99;
constexpr int kUnknownLogo = 15;

// Copies the strip's cell of a logo into the channel's cell of tv's strip.
void copyLogo(const IndexedRows& strip, int logo, int position, LogoStrip& target)
{
    int x = kCell * (logo % kCellsPerRow);
    int y = kCell * (logo / kCellsPerRow);
    if (strip.isNull() || x + kCell > strip.width || y + kCell > strip.height)
        return;
    for (int row = 0; row < kCell; ++row)
        std::memcpy(target.pixels.data() + std::size_t(row) * target.width + kCell * position,
                    strip.row(y + row) + x, kCell);
}

// The start of a programme within its day, minute m of the day at m: the
// same doubles as dividing at each record, without waiting on a division.
struct DayFractions {
    double at[24 * 60];
};
constexpr DayFractions kDayFraction = [] {
    DayFractions table{};
    for (int m = 0; m < 24 * 60; ++m)
        table.at[m] = m / 1440.0;
    return table;
}();

// The zero that ends a text starting at text, looked for up to limit, or
// none; 32 bytes at a time while 32 remain, which never reads past limit.
struct TextEnd {
    [[gnu::always_inline]] const std::uint8_t* operator()(const std::uint8_t* text, const std::uint8_t* limit) const
    {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; limit - text >= 32; text += 32) {
            const __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), zero);
            const __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), zero);
            if (_mm_movemask_epi8(_mm_or_si128(low, high))) {
                const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low))
                    | static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
                return text + __builtin_ctz(mask);
            }
        }
#endif
        return static_cast<const std::uint8_t*>(std::memchr(text, 0, static_cast<std::size_t>(limit - text)));
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define ORB_WIDE_SCAN 1
// The same 128 and then 64 bytes at a time, for processors with AVX2.
struct WideTextEnd {
    [[gnu::target("avx2,bmi")]] const std::uint8_t* operator()(const std::uint8_t* text,
                                                           const std::uint8_t* limit) const
    {
        const __m256i zero = _mm256_setzero_si256();
        // Most titles end within 128 bytes: looking at that much at once
        // leaves the loop's branch one the processor guesses right.
        for (; limit - text >= 128; text += 128) {
            const __m256i a = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), zero);
            const __m256i b = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), zero);
            const __m256i c = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 64)), zero);
            const __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 96)), zero);
            if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)))) {
                const std::uint64_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(a))
                    | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
                const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(c))
                    | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(d))) << 32;
                // Without a branch: which half holds the zero is a coin
                // toss for titles of ordinary length.
                const std::uint64_t first = _tzcnt_u64(low);
                return text + first + (first >> 6) * _tzcnt_u64(high);
            }
        }
        for (; limit - text >= 64; text += 64) {
            const __m256i low = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), zero);
            const __m256i high =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), zero);
            if (_mm256_movemask_epi8(_mm256_or_si256(low, high))) {
                const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low))
                    | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
                return text + __builtin_ctzll(mask);
            }
        }
        return TextEnd()(text, limit);
    }
};
#endif

using ProgrammeTable = std::vector<Programme, BlockAllocator<Programme>>;

// The programme records straight from the bytes at .. end, each checked
// once whole, up to wanted programmes or an unknown record: this loop is most
// of a load after the inflate, and in a function of its own its state stays
// in registers. Each type-1 record opens a run of one channel's programmes;
// the per-channel index is built from the runs and the ranks counted here,
// without another pass over the table. False for a damaged payload.

template <typename Scan>
[[gnu::always_inline]] inline bool readProgrammesWith(Scan textEnd, const std::uint8_t* payload, const std::uint8_t* at,
                                                      const std::uint8_t* const end, const double* days, int dayCount,
                                                      const std::uint8_t* positionOfId, int wanted,
                                                      ProgrammeTable& table, std::vector<ProgrammeRun>& runs)
{
    int runFirst = 0;
    std::uint8_t channel = kNoChannel;
    bool ascending = true;
    // Within a run the day is one, so the minutes of the day order the
    // starts as the dates do; no division waits on the one before.
    int lastMinute = -1;
    std::uint16_t ranks[256] = {};
    std::uint16_t* rank = &ranks[kNoChannel];
    std::uint16_t rankStep = 0;  // programmes of no channel keep rank 0
    bool haveDay = false;
    double dayStart = 0;
    int count = 0;
    auto closeRun = [&] {
        if (channel != kNoChannel && count > runFirst)
            runs.push_back({runFirst, count, channel, ascending});
    };
    while (count < wanted) {
        if (at == end)
            return false;
        const std::uint8_t type = *at;
        if (type == 2) {
            // Type, hour, minute, category and a text of at least its zero.
            if (end - at < 5 || !haveDay)
                return false;
            const std::uint8_t* text = at + 4;
            const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end - text),
                                                             PayloadReader::kMaxTextBytes + 1);
            const std::uint8_t* zero = textEnd(text, text + window);
            const unsigned hour = at[1], minute = at[2];
            if (!zero || hour > 23 || minute > 59)
                return false;
            const int minutes = static_cast<int>(hour * 60 + minute);
            ascending = ascending && minutes >= lastMinute;
            lastMinute = minutes;
            Programme p;
            p.channel = channel;
            p.category = at[3] > 5 ? 0 : at[3];
            p.start = dayStart + kDayFraction.at[minutes];
            p.text = nullptr;
            p.textLength = static_cast<int>(zero - text);
            p.textAt = static_cast<std::uint32_t>(text - payload);
            // At most 65,535 programmes in all, so a rank always fits.
            p.rankInChannel = *rank;
            *rank = static_cast<std::uint16_t>(*rank + rankStep);
            table.push_back(p);
            ++count;
            at = zero + 1;
        } else if (type == 1) {
            if (end - at < 3 || at[1] < 1 || at[1] > dayCount)
                return false;
            closeRun();
            haveDay = true;
            dayStart = days[at[1] - 1];
            channel = positionOfId[at[2]];
            runFirst = count;
            ascending = true;
            rank = &ranks[channel];
            rankStep = channel != kNoChannel ? 1 : 0;
            lastMinute = -1;
            at += 3;
        } else {
            break;  // an unknown record ends the records early
        }
    }
    closeRun();
    return true;
}

[[gnu::flatten, gnu::noinline]] bool readProgrammesPlain(const std::uint8_t* payload, const std::uint8_t* at,
                                                          const std::uint8_t* end, const double* days, int dayCount,
                                                          const std::uint8_t* positionOfId, int wanted,
                                                          ProgrammeTable& table, std::vector<ProgrammeRun>& runs)
{
    return readProgrammesWith(TextEnd(), payload, at, end, days, dayCount, positionOfId, wanted, table, runs);
}

#if defined(ORB_WIDE_SCAN)
[[gnu::flatten, gnu::noinline, gnu::target("avx2,bmi")]] bool readProgrammesWide(
    const std::uint8_t* payload, const std::uint8_t* at, const std::uint8_t* end, const double* days, int dayCount,
    const std::uint8_t* positionOfId, int wanted, ProgrammeTable& table, std::vector<ProgrammeRun>& runs)
{
    return readProgrammesWith(WideTextEnd(), payload, at, end, days, dayCount, positionOfId, wanted, table, runs);
}
#endif

// With AVX2, and BMI's bit count that is defined for no bits set, where the
// processor has them: finding the texts' ends is the larger part of the loop.
bool readProgrammes(const std::uint8_t* payload, const std::uint8_t* at, const std::uint8_t* end, const double* days,
                    int dayCount, const std::uint8_t* positionOfId, int wanted, ProgrammeTable& table,
                    std::vector<ProgrammeRun>& runs)
{
#if defined(ORB_WIDE_SCAN)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    if (wide)
        return readProgrammesWide(payload, at, end, days, dayCount, positionOfId, wanted, table, runs);
#endif
    return readProgrammesPlain(payload, at, end, days, dayCount, positionOfId, wanted, table, runs);
}

// The smallest record of each kind, which bounds how many a payload can hold.
constexpr std::size_t kSmallestChannel = 3;    // id, logo, empty name
constexpr std::size_t kSmallestProgramme = 5;  // type, hour, minute, category, empty text

}  // namespace

bool parseTvPayload(TvData& tv, std::unique_ptr<std::uint8_t[], FreeBytes> owned, unsigned length,
                    const IndexedRows* strip, int logoCount)
{
    tv.clearTables();
    const std::uint8_t* payload = owned.get();
    PayloadReader in(payload, length);

    tv.payload = std::move(owned);

    auto damaged = [&tv] {
        tv.clearTables();
        return false;
    };

    int dayCount = in.byte();
    if (in.failed() || dayCount > DataSet::kMaxDays)
        return damaged();
    for (int d = 0; d < dayCount; ++d) {
        const std::uint8_t* date = in.bytes(8);
        if (!date)
            return damaged();
        if (!listingDate(date, tv.days[d]))
            return damaged();
    }
    tv.dayCount = dayCount;

    int channelCount = in.byte();
    if (in.failed() || static_cast<std::size_t>(channelCount) * kSmallestChannel > in.remaining())
        return damaged();
    tv.channels.reserve(static_cast<std::size_t>(channelCount));
    LogoStrip& logos = tv.logoStrip;
    if (strip && channelCount > 0) {
        logos.width = kCell * channelCount;
        logos.height = kCell;
        logos.pixels.assign(std::size_t(logos.width) * kCell, 0);
        logos.colours = strip->isNull() ? std::vector<std::uint32_t>{0xFFFFFFFFu} : strip->colours;
    }
    for (int c = 0; c < channelCount; ++c) {
        Channel channel;
        channel.index = in.byte();
        channel.logo = in.byte();
        std::size_t nameLength;
        const std::uint8_t* name = in.text(nameLength);
        if (in.failed())
            return damaged();
        char16_t* converted = tv.textRoom(nameLength);
        convertCp1251(name, nameLength, converted);
        converted[nameLength] = 0;
        channel.name = converted;
        channel.nameLength = static_cast<int>(nameLength);
        if (strip)
            copyLogo(*strip, channel.logo < logoCount ? channel.logo : kUnknownLogo, c, logos);
        tv.channels.push_back(channel);
    }

    int programmeCount = in.word();
    if (in.failed())
        return damaged();
    // A count the payload can't hold fails below; reserve only what it can.
    // A large table lies on huge pages, backed at once (see allocateBytes).
    tv.programmes.reserve(std::min(static_cast<std::size_t>(programmeCount), in.remaining() / kSmallestProgramme));
    // The file's channel ids, resolved to positions once per type-1 record.
    std::uint8_t positionOfId[256];
    std::memset(positionOfId, kNoChannel, sizeof positionOfId);
    for (int c = channelCount - 1; c >= 0; --c)
        positionOfId[tv.channels[c].index] = static_cast<std::uint8_t>(c);

    std::vector<ProgrammeRun> runs;
    if (!readProgrammes(payload, payload + (length - in.remaining()), payload + length, tv.days, dayCount,
                        positionOfId, programmeCount, tv.programmes, runs))
        return damaged();

    for (int c = 0; c < channelCount; ++c)
        tv.channels[c].index = static_cast<std::uint8_t>(c);
    tv.indexRuns(runs);
    return true;
}

bool parseTvPayload(TvData& tv, const unsigned char* payload, unsigned length, const IndexedRows* strip,
                    int logoCount)
{
    std::unique_ptr<std::uint8_t[], FreeBytes> copy(allocateBytes(length + std::size_t{1}));
    if (!copy) {
        tv.clearTables();
        return false;
    }
    std::memcpy(copy.get(), payload, length);
    copy[length] = 0;
    return parseTvPayload(tv, std::move(copy), length, strip, logoCount);
}

ListingContent tvListingContent(const unsigned char* payload, unsigned length)
{
    TvData tv;
    if (!parseTvPayload(tv, payload, length, nullptr, 0))
        return ListingContent::Damaged;
    return tv.programmeCount() > 0 ? ListingContent::Listings : ListingContent::Empty;
}
