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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kCell = 24;
constexpr int kCellsPerRow = 99;
constexpr int kUnknownLogo = 15;

// Copies the strip's cell of a logo into the channel's cell of tv's strip.
void copyLogo(const IndexedBitmap& strip, int logo, int position, LogoStrip& target)
{
    int x = kCell * (logo % kCellsPerRow);
    int y = kCell * (logo / kCellsPerRow);
    if (strip.isNull() || x + kCell > strip.width || y + kCell > strip.height)
        return;
    for (int row = 0; row < kCell; ++row)
        std::memcpy(target.pixels.data() + std::size_t(row) * target.width + kCell * position,
                    strip.pixels.data() + std::size_t(y + row) * strip.width + x, kCell);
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
const std::uint8_t* textEnd(const std::uint8_t* text, const std::uint8_t* limit)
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

// The smallest record of each kind, which bounds how many a payload can hold.
constexpr std::size_t kSmallestChannel = 3;    // id, logo, empty name
constexpr std::size_t kSmallestProgramme = 5;  // type, hour, minute, category, empty text

}  // namespace

// Flattened: the table's push_back would otherwise cost a call a programme.
[[gnu::flatten]] bool parseTvPayload(TvData& tv, std::unique_ptr<std::uint8_t[], FreeBytes> owned, unsigned length,
                                     const IndexedBitmap* strip, int logoCount)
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

    // The records straight from the bytes, each checked once whole: this loop
    // is most of a load after the inflate. Each type-1 record opens a run of
    // one channel's programmes; the per-channel index is built from the runs
    // and the ranks counted here, without another pass over the table.
    const std::uint8_t* at = payload + (length - in.remaining());
    const std::uint8_t* const end = payload + length;
    std::vector<ProgrammeRun> runs;
    ProgrammeRun run;
    // Within a run the day is one, so the minutes of the day order the
    // starts as the dates do; no division waits on the one before.
    int lastMinute = -1;
    std::uint16_t ranks[256] = {};
    std::uint16_t* rank = &ranks[kNoChannel];
    std::uint16_t rankStep = 0;  // programmes of no channel keep rank 0
    int currentDay = -1;
    double dayStart = 0;
    int count = 0;
    auto closeRun = [&] {
        if (run.channel != kNoChannel && run.end > run.first)
            runs.push_back(run);
    };
    while (count < programmeCount) {
        if (at == end)
            return damaged();
        const std::uint8_t type = *at;
        if (type == 2) {
            // Type, hour, minute, category and a text of at least its zero.
            if (end - at < 5)
                return damaged();
            const std::uint8_t* text = at + 4;
            const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end - text),
                                                             PayloadReader::kMaxTextBytes + 1);
            const std::uint8_t* zero = textEnd(text, text + window);
            const int hour = at[1], minute = at[2];
            if (!zero || currentDay < 0 || hour > 23 || minute > 59)
                return damaged();
            const int minutes = hour * 60 + minute;
            if (minutes < lastMinute)
                run.ascending = false;
            lastMinute = minutes;
            Programme p;
            p.channel = run.channel;
            p.category = at[3] > 5 ? 0 : at[3];
            p.start = dayStart + kDayFraction.at[minutes];
            p.text = nullptr;
            p.textLength = static_cast<int>(zero - text);
            p.textAt = static_cast<std::uint32_t>(text - payload);
            // At most 65,535 programmes in all, so a rank always fits.
            p.rankInChannel = *rank;
            *rank += rankStep;
            tv.programmes.push_back(p);
            run.end = ++count;
            at = zero + 1;
        } else if (type == 1) {
            if (end - at < 3 || at[1] < 1 || at[1] > dayCount)
                return damaged();
            closeRun();
            currentDay = at[1] - 1;
            dayStart = tv.days[currentDay];
            run = {count, count, positionOfId[at[2]], true};
            rank = &ranks[run.channel];
            rankStep = run.channel != kNoChannel ? 1 : 0;
            lastMinute = -1;
            at += 3;
        } else {
            break;  // an unknown record ends the records early
        }
    }
    closeRun();

    for (int c = 0; c < channelCount; ++c)
        tv.channels[c].index = static_cast<std::uint8_t>(c);
    tv.indexRuns(runs);
    return true;
}

bool parseTvPayload(TvData& tv, const unsigned char* payload, unsigned length, const IndexedBitmap* strip,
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
