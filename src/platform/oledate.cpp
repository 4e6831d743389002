#include "platform/oledate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochOffset = -25569;

}  // namespace

bool isCalendarDate(int year, int month, int day)
{
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool partsFromIsoText(const char* text, DateParts& parts)
{
    DateParts p;
    int used = 0;
    const std::size_t length = std::strlen(text);
    bool read;
    if (length == 10)
        read = std::sscanf(text, "%4d-%2d-%2d%n", &p.year, &p.month, &p.day, &used) == 3;
    else if (length == 16)
        read = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%n", &p.year, &p.month, &p.day, &p.hour, &p.minute, &used) == 5;
    else if (length == 19)
        read = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &p.year, &p.month, &p.day, &p.hour, &p.minute,
                           &p.second, &used) == 6;
    else
        return false;
    if (!read || static_cast<std::size_t>(used) != length || !isCalendarDate(p.year, p.month, p.day) || p.hour < 0
        || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    parts = p;
    return true;
}

double oleDateFromParts(int year, int month, int day, int hour, int minute, int second)
{
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
    long long seconds = static_cast<long long>(hour) * 3600 + minute * 60 + second;
    return static_cast<double>(days) + static_cast<double>(seconds) / 86400.0;
}

bool partsFromOleDate(double date, DateParts& parts)
{
    if (!(date >= 0.0) || date > 2958465.999999)
        return false;
    long long total = std::llround(date * 86400.0);
    long long days = total / 86400;
    long long seconds = total % 86400;
    civilFromDays(days + kEpochOffset, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    // 1899-12-30 was a Saturday.
    parts.dayOfWeek = static_cast<int>((days + 6) % 7);
    return true;
}

double oleDay(double date)
{
    // Round to the second first so that 23:59:59.9999 stays on its own day
    // only when it really is before midnight.
    double rounded = std::round(date * 86400.0) / 86400.0;
    return std::floor(rounded);
}
