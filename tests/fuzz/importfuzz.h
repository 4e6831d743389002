// The end of every importer, as its command runs it: the listing fitted to
// the layout and written to the data folder, then loaded back with the
// program's own loader, which must take it as sound and hold what was
// written. An importer must never write a file the program calls damaged.
#pragma once

#include <QDate>

struct CinemaSource;
class Cp1251Fitter;
class LogoMap;
class TvListing;

// The logo map beside the tools, read once, as the commands read it.
const LogoMap& fuzzLogoMap();

// Writes ORBBase/chanels.dat from the listing (all its days), loads it back,
// compares and queries it.
void writeAndCheckTv(TvListing& listing);

// Writes ORBBase/cinema.dat from the source, loads it back (today being a day
// before any screening, so none is dropped), compares and queries it.
void writeAndCheckCinema(const CinemaSource& source, Cp1251Fitter& fitter);
