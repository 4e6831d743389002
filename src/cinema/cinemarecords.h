// The records of the cinema listings: cinemas, films and screenings. Every
// record starts with its kind byte, which the cinema list reads to tell its
// rows apart. Texts live in the owning CinemaData's text pool.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kKindCinema = 1;
inline constexpr std::uint8_t kKindFilm = 2;
inline constexpr std::uint8_t kKindScreening = 3;

struct Cinema {
    std::uint8_t kind = kKindCinema;
    std::uint8_t expandState = 0;  // 0 collapsed, 1 expanded, 2 marked for expansion
    std::uint16_t id = 0;
    std::uint16_t second = 0;      // the entry's second number, unused by the views
    const char16_t* name = u"";
    int nameLength = 0;
};

// A zero-ended text of the pool and its length.
struct PoolText {
    const char16_t* text = u"";
    int length = 0;
};

struct Film {
    std::uint8_t kind = kKindFilm;
    std::uint8_t expandState = 0;
    std::uint8_t length = 0;       // running time in minutes
    std::uint32_t id = 0;
    std::uint16_t year = 0;
    PoolText title, genre, production, description, cast;  // production is the country
};

struct Screening {
    std::uint8_t kind = kKindScreening;
    std::uint16_t cinema = 0;      // cinema id
    std::uint32_t film = 0;        // film id
    double start = 0;              // OLE automation date
};
