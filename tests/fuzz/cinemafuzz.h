// Loading cinema.dat as the program does, then asking what the views ask.
#pragma once

class CinemaData;

// The day the fuzz loads take as today: the seeds hold screenings before and
// after it, so both the kept and the dropped days are reached.
double fuzzToday();

// Loads ORBBase/cinema.dat of the fuzz home as loadCinemaData does (the
// logo module aside); false when the file is refused, the tables then empty.
bool loadCinema(CinemaData& data);

// Checks the tables of a load from the given today and runs the queries of
// the cinema list and the film page over them.
void queryCinema(CinemaData& data, double today);

// Both of the above.
void loadAndQueryCinema();
