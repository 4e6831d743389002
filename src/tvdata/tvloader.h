// Loading chanels.dat into a TvData.
#pragma once

#include "tvdata/datafile.h"

#include <cstdint>
#include <memory>

class TvData;
struct IndexedRows;

inline constexpr char16_t kTvDataFileName[] = u"chanels.dat";

// Whether a load binds the logo module and builds the logo strip. Tools that
// only answer from the tables load without.
enum class TvLogos { Strip, None };

// Fills the tables and logo strip of a fresh TvData from the named file of
// the data folder. Shows the logo-module and damaged-file messages; false on
// any failure, the tables then empty.
bool loadTvData(TvData& tv, const char16_t* fileName = kTvDataFileName, TvLogos logos = TvLogos::Strip);

// Parses an inflated chanels.dat payload into tv, which keeps it for the
// programmes' texts, taking the logo cells from strip (none: no logo strip)
// with logoCount logos. payload[length] must be a zero byte. False when the
// payload is damaged; tv is then emptied.
bool parseTvPayload(TvData& tv, std::unique_ptr<std::uint8_t[], FreeBytes> payload, unsigned length,
                    const IndexedRows* strip, int logoCount);
// The same on a copy of a payload the caller keeps.
bool parseTvPayload(TvData& tv, const unsigned char* payload, unsigned length, const IndexedRows* strip,
                    int logoCount);

// What a listings payload holds, judged the same way wherever a listing is
// about to replace another (the importers, the server's feeds, the program's
// installation of a download): a listing without a single programme never
// takes the place of one that has some.
enum class ListingContent { Damaged, Empty, Listings };

// A chanels.dat payload: Listings when it loads and holds at least one
// programme.
ListingContent tvListingContent(const unsigned char* payload, unsigned length);
