// The records of the TV listings: channels and programmes. Their texts live
// in the owning TvData's text pool: channel names converted to UTF-16 at
// load, a programme's text on first use (TvData::textOf).
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kNoChannel = 255;

struct Channel {
    std::uint8_t kind = 1;
    std::uint8_t index = 0;      // position in the channel table once loaded
    std::uint8_t expansion = 0;  // 0 collapsed, 1 expanded, 2 expansion requested
    std::uint8_t logo = 0;       // the logo number the file gives
    const char16_t* name = u"";
    int nameLength = 0;
};

struct Programme {
    std::uint8_t kind = 2;
    std::uint8_t channel = kNoChannel;  // position in the channel table, 255 for none
    std::uint8_t reminder = 0;          // a reminder appointment exists
    std::uint8_t searchHeader = 0;      // first hit of its date in the current search
    std::uint8_t category = 0;          // 0-8
    // Its place in its channel's list of the TvData's index, kept in what
    // would be padding so the index needs no table of its own.
    std::uint16_t rankInChannel = 0;
    double start = 0;                   // OLE automation date
    // The converted text; null until first asked for through TvData::textOf,
    // its code page bytes then lying at textAt of the TvData's payload.
    mutable const char16_t* text = u"";
    int textLength = 0;
    std::uint32_t textAt = 0;
};
