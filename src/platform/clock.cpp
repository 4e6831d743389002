#include "platform/clock.h"

#include "platform/oledate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    return oleDateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec)
        + (now.tv_nsec / 1000000) / 86400000.0;
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS", as a date.
std::optional<double> isoLocalTime(const char* text)
{
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    const std::size_t length = std::strlen(text);
    if (length == 10) {
        if (std::sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3)
            return std::nullopt;
    } else if (length == 16) {
        if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%n", &year, &month, &day, &hour, &minute, &used) != 5)
            return std::nullopt;
    } else if (length == 19) {
        if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (static_cast<std::size_t>(used) != length || year < 1900 || month < 1 || month > 12 || day < 1
        || day > kDays[month - 1] + (month == 2 && isLeap(year)) || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return oleDateFromParts(year, month, day, hour, minute, second);
}

// Offset between the pinned start and the real clock, fixed on first use.
std::optional<double> pinnedOffset()
{
    static const std::optional<double> offset = []() -> std::optional<double> {
        const char* pinned = std::getenv("ORBISCOPE_NOW");
        if (!pinned || !*pinned)
            return std::nullopt;
        std::optional<double> start = isoLocalTime(pinned);
        if (!start)
            return std::nullopt;
        return *start - realNow();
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
