// The one clock of the program. ORBISCOPE_NOW=YYYY-MM-DDTHH:MM pins its
// start; from there it runs on in real time. Tests may replace it.
#pragma once

#include <functional>

// The local time now, as an OLE automation date.
double localNow();

// Replaces the clock; an empty function restores the real one.
void setClockForTesting(std::function<double()> clock);
