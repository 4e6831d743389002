/*
 * Converts between calendar fields, ISO date texts and OLE automation dates. Calendar dates become
 * a day count from 1970-01-01 and back through era arithmetic, and kEpochOffset shifts that count
 * to the OLE epoch. The time of day travels as the fraction times 86400 seconds, rounded with
 * roundedWhole so that a value a hair below a whole second lands on it.
 */
#include "platform/oledate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counting from March puts the leap day at the end of the year. Tracing 1970-01-01 gives y
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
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
    // This is floor division for negative counts, since the C++ quotient truncates toward zero.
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
    // Gregorian leap rule: 2000 has a 29 February, 1900 does not.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

// The fields of a text of digits and separators alone laid out as pattern
// ('d' a digit), the way the scan below reads such a text; false for any
// other text.
bool plainFields(const char* text, const char* pattern, std::size_t length, int* fields)
{
    int field = 0;
    bool inField = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (pattern[i] != 'd') {
            if (text[i] != pattern[i])
                return false;
            inField = false;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return false;
        // A field starts at zero on its first digit and closes when the pattern's run of 'd' ends,
        // so "2024-05-07" gives 2024, 5 and 7.
        if (!inField)
            fields[field] = 0;
        fields[field] = fields[field] * 10 + (text[i] - '0');
        inField = true;
        if (i + 1 == length || pattern[i + 1] != 'd')
            ++field;
    }
    return true;
}

}  // namespace

bool partsFromIsoText(const char* text, DateParts& parts)
{
    DateParts p;
    int used = 0;
    const std::size_t length = std::strlen(text);
    bool read;
    // Zeroed so that a text without a time leaves hour, minute and second at 0 on the fast path
    // too.
    int fields[6] = {};
    // The usual form without the scan, which costs a query more than the rest
    // of reading its arguments.
    if (length <= 19 && plainFields(text, "dddd-dd-ddTdd:dd:dd", length, fields)
        && (length == 10 || length == 16 || length == 19)) {
        p.year = fields[0];
        p.month = fields[1];
        p.day = fields[2];
        p.hour = fields[3];
        p.minute = fields[4];
        p.second = fields[5];
        read = true;
        used = static_cast<int>(length);
    } else if (length == 10)
        read = std::sscanf(text, "%4d-%2d-%2d%n", &p.year, &p.month, &p.day, &used) == 3;
    else if (length == 16)
        read = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%n", &p.year, &p.month, &p.day, &p.hour, &p.minute, &used) == 5;
    else if (length == 19)
        read = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &p.year, &p.month, &p.day, &p.hour, &p.minute,
                           &p.second, &used) == 6;
    else
        return false;
    // used rejects texts the scan stops short in. For example, "2024-1-011" reads 2024, 1 and 01
    // in 9 characters, not 10, and is refused.
    if (!read || static_cast<std::size_t>(used) != length || !isCalendarDate(p.year, p.month, p.day) || p.hour < 0
        || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    parts = p;
    return true;
}

double oleDateFromParts(int year, int month, int day, int hour, int minute, int second)
{
    // kEpochOffset is negative, so subtracting it adds 25569 days. For example, 1970-01-01 12:00
    // gives 0 + 25569 + 0.5 = 25569.5.
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
    long long seconds = static_cast<long long>(hour) * 3600 + minute * 60 + second;
    return static_cast<double>(days) + static_cast<double>(seconds) / 86400.0;
}

bool partsFromOleDate(double date, DateParts& parts)
{
    // The negated test refuses NaN as well as negative dates.
    if (!(date >= 0.0) || date > 2958465.999999)
        return false;
    // Rounding the total seconds first carries a time just short of midnight into the next day,
    // with hour 0.
    long long total = roundedWhole(date * 86400.0);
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
    double rounded = roundedWholeDouble(date * 86400.0) / 86400.0;
    return std::floor(rounded);
}
