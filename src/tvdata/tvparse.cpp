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

// The smallest record of each kind, which bounds how many a payload can hold.
constexpr std::size_t kSmallestChannel = 3;    // id, logo, empty name
constexpr std::size_t kSmallestProgramme = 5;  // type, hour, minute, category, empty text

}  // namespace

bool parseTvPayload(TvData& tv, std::unique_ptr<std::uint8_t[], FreeBytes> owned, unsigned length,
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
    int currentDay = -1;
    int currentChannel = kNoChannel;
    // The file's channel ids, resolved to positions once per type-1 record.
    std::uint8_t positionOfId[256];
    std::memset(positionOfId, kNoChannel, sizeof positionOfId);
    for (int c = channelCount - 1; c >= 0; --c)
        positionOfId[tv.channels[c].index] = static_cast<std::uint8_t>(c);

    while (static_cast<int>(tv.programmes.size()) < programmeCount) {
        std::uint8_t type = in.byte();
        if (in.failed())
            return damaged();
        if (type == 1) {
            int day = in.byte();
            int id = in.byte();
            if (in.failed() || day < 1 || day > dayCount)
                return damaged();
            currentDay = day - 1;
            currentChannel = positionOfId[id];
        } else if (type == 2) {
            auto hour = static_cast<std::int8_t>(in.byte());
            auto minute = static_cast<std::int8_t>(in.byte());
            std::uint8_t category = in.byte();
            std::size_t textLength;
            const std::uint8_t* text = in.text(textLength);
            if (in.failed() || currentDay < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
                return damaged();
            Programme& p = tv.programmes.emplace_back();
            p.channel = static_cast<std::uint8_t>(currentChannel);
            p.category = category > 5 ? 0 : category;
            p.start = tv.days[currentDay] + (hour * 60 + minute) / 1440.0;
            p.text = nullptr;
            p.textLength = static_cast<int>(textLength);
            p.textAt = static_cast<std::uint32_t>(text - payload);
        } else {
            break;  // an unknown record ends the records early
        }
    }

    for (int c = 0; c < channelCount; ++c)
        tv.channels[c].index = static_cast<std::uint8_t>(c);
    tv.indexProgrammes();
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
