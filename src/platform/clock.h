// The one clock of the program. ORBISCOPE_NOW=YYYY-MM-DDTHH:MM pins its
// start; from there it runs on in real time. Tests may replace it.
#pragma once

#include <ctime>
#include <functional>

// The local time now, as an OLE automation date.
double localNow();

// Replaces the clock; an empty function restores the real one.
void setClockForTesting(std::function<double()> clock);

// The moment of the system's clock at which the program's clock shows the
// local time date: through the zone's rules (daylight saving included), less
// the offset of a pinned clock. For timers on the real-time clock.
timespec systemTimeAt(double date);
