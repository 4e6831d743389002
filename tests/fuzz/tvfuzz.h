// Loading chanels.dat as the program does, then asking what the views ask.
#pragma once

// Loads ORBBase/chanels.dat of the fuzz home and runs the queries of the
// views over what was loaded.
void loadAndQueryTv();
