// Loading chanels.dat into a TvData.
#pragma once

class TvData;

inline constexpr char16_t kTvDataFileName[] = u"chanels.dat";

// Fills the tables and logo strip of a fresh TvData from the named file of
// the data folder. Shows the logo-module and damaged-file messages; false on
// any failure, the tables then empty.
bool loadTvData(TvData& tv, const char16_t* fileName = kTvDataFileName);

// Parses an inflated chanels.dat payload into tv using the module's strip
// and logo count. False when the payload is damaged; tv is then emptied.
bool parseTvPayload(TvData& tv, const unsigned char* payload, unsigned length, const class QImage& strip,
                    int logoCount);
