// Writing cinema.dat payloads: the cinemas, the films and the screenings in
// code page 1251, the screenings in ascending order of time.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>

struct CinemaSourceCinema {
    int id = 0;       // 0-65535
    int second = 0;   // the entry's second number, 0-65535
    QString name;
};

struct CinemaSourceFilm {
    qint64 id = 0;    // 0-4294967295
    int year = 0;     // 0-65535
    int length = 0;   // running time in minutes, 0-255
    QString title, genre, country, cast, description;
};

struct CinemaSourceScreening {
    int cinema = 0;   // a cinema id
    qint64 film = 0;  // a film id
    QDate date;       // 2000-2099
    int hour = 0;
    int minute = 0;
};

struct CinemaSource {
    QList<CinemaSourceCinema> cinemas;
    QList<CinemaSourceFilm> films;
    QList<CinemaSourceScreening> screenings;
};

// The payload of the source. Screenings are written in ascending order of
// date and time (those at the same time keep their order), as the layout
// requires. False with a reason (a text code page 1251 can't hold, a number
// or count the layout can't store) when it can't be written.
bool buildCinemaPayload(const CinemaSource& source, QByteArray& payload, QString* error);

// Reads the JSON description of a cinema listing:
// {"cinemas": [{"id": 1, "second": 0, "name": "..."}, ...],
//  "films": [{"id": 7, "year": 2008, "length": 110, "title": "...", "genre": "...",
//             "country": "...", "cast": "...", "description": "..."}, ...],
//  "screenings": [{"cinema": 1, "film": 7, "date": "2026-12-16",
//                  "times": ["10:00", "12:30"]}, ...]}
bool parseCinemaSourceJson(const QByteArray& json, CinemaSource& source, QString* error);

// The demo cinema listings of a city: a dozen cinemas, a few dozen films and
// their show times over the days from the first one.
CinemaSource makeDemoCinema(const QDate& from, int days);
