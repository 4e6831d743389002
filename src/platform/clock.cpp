/*
 * Supplies the program's single local clock as an OLE automation date, counted in days with the
 * time as a fraction. A test function takes precedence over everything else. Otherwise
 * ORBISCOPE_NOW fixes an offset from the real clock on first use, after which time runs on in real
 * time. systemTimeAt() undoes whichever offset is in force to find the matching system time for
 * timers.
 */
#include "platform/clock.h"

#include "platform/oledate.h"

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

std::function<double()>& testClock()
{
    static std::function<double()> clock;
    return clock;
}

double realNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // Milliseconds are added as a fraction of a day: 500 ms adds 500 / 86400000 ≈ 0.0000058.
    return oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec)
        + (now.tv_nsec / 1000000) / 86400000.0;
}

// Offset between the pinned start and the real clock, fixed on first use.
std::optional<double> pinnedOffset()
{
    // Computed once per process, so later changes to the variable have no effect. An empty or
    // unparsable value, or a year before 1900, leaves the clock unpinned.
    static const std::optional<double> offset = []() -> std::optional<double> {
        const char* pinned = std::getenv("ORBISCOPE_NOW");
        if (!pinned || !*pinned)
            return std::nullopt;
        DateParts start;
        if (!partsFromIsoText(pinned, start) || start.year < 1900)
            return std::nullopt;
        return oleDateFromParts(start.year, start.month, start.day, start.hour, start.minute, start.second)
            - realNow();
    }();
    return offset;
}

}  // namespace

double localNow()
{
    if (testClock())
        return testClock()();
    double now = realNow();
    if (auto offset = pinnedOffset())
        return now + *offset;
    return now;
}

void setClockForTesting(std::function<double()> clock)
{
    testClock() = std::move(clock);
}

timespec systemTimeAt(double date)
{
    // The program's clock runs this far from the system's local time.
    double offset = 0;
    if (testClock())
        offset = testClock()() - realNow();
    else if (auto pinned = pinnedOffset())
        offset = *pinned;
    // A clock pinned two hours ahead has an offset of 2/24 ≈ 0.0833, so a date of 12:00 maps to a
    // system time of 10:00.
    const double local = date - offset;
    DateParts parts;
    timespec at{};
    // A date that cannot be split into parts gives a zero timespec, the same as a failed mktime.
    // Fractions of a second are dropped.
    if (!partsFromOleDate(local, parts))
        return at;
    tm fields{};
    fields.tm_year = parts.year - 1900;
    fields.tm_mon = parts.month - 1;
    fields.tm_mday = parts.day;
    fields.tm_hour = parts.hour;
    fields.tm_min = parts.minute;
    fields.tm_sec = parts.second;
    fields.tm_isdst = -1;  // the zone's rule for that day decides
    const time_t seconds = ::mktime(&fields);
    if (seconds == static_cast<time_t>(-1))
        return at;
    at.tv_sec = seconds;
    return at;
}
