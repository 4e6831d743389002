// Loading chanels.dat as the program does, then asking what the views ask.
#pragma once

class TvData;

// Loads ORBBase/chanels.dat of the fuzz home as loadTvData does; false when
// the file is refused, the tables then empty.
bool loadTv(TvData& tv);

// Runs the queries of the views over a loaded TvData.
void queryTv(TvData& tv);

// Loads ORBBase/chanels.dat of the fuzz home and runs the queries of the
// views over what was loaded.
void loadAndQueryTv();
