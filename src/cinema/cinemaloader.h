// Loading cinema.dat into a CinemaData.
#pragma once

#include "tvdata/tvloader.h"

#include <cstddef>
#include <cstdint>

class CinemaData;

inline constexpr char16_t kCinemaDataFileName[] = u"cinema.dat";

// Fills the tables of a fresh CinemaData from the named file of the data
// folder, keeping the screenings from today on. Shows the logo-module and
// damaged-file messages; false on any failure, the tables then empty.
bool loadCinemaData(CinemaData& data, const char16_t* fileName = kCinemaDataFileName);

// Parses an inflated cinema.dat payload into data, dropping the screenings
// on days before today (an OLE date at 00:00). False when the payload is
// damaged or memory runs out; data is then emptied.
bool parseCinemaPayload(CinemaData& data, const std::uint8_t* payload, std::size_t length, double today);

// A cinema.dat payload: Listings when it loads and holds at least one
// screening from today on (an OLE date at 00:00; 0 counts every one).
ListingContent cinemaListingContent(const std::uint8_t* payload, std::size_t length, double today);
