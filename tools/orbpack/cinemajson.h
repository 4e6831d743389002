// orbpack cinema-json: a cinema showtimes feed into cinema.dat. The feed is
// {"data": [{"cinema_id", "cinema_name", "movie_id", "movie_name",
// "date": "YYYY-MM-DD", "time": "HHMM", "movie_genres": [{"key": "name"}],
// "movie_country", "movie_year", "movie_duration", "movie_age"}, ...]}, one
// entry a screening.
#pragma once

#include "orbpack/cinemawriter.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

class Cp1251Fitter;
class LogoMap;

// The cinema listing of a feed: cinemas and films numbered from 1 in order of
// first appearance, screenings of the days from `from` (all when invalid),
// `days` of them (0: all). What is left out to meet the layout (40 days,
// 65,535 screenings) or the range is said in `notes`. False with the reason
// when the feed is not JSON of that shape.
bool readCinemaJson(const QByteArray& json, QDate from, int days, const LogoMap& logos, Cp1251Fitter& fitter,
                    CinemaSource& source, QStringList& notes, QString* error);

// "orbpack cinema-json FILE.json|URL|- OUT.dat [--from YYYY-MM-DD] [--days N]
// [--logos FILE]"; the process exit code.
int cinemaJsonCommand(const QStringList& args);
