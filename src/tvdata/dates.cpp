/*
 * Turns OLE dates into whole seconds so listing times compare exactly, and parses a listing's
 * two-digit day, month and year into an OLE date once the digits and the calendar check out.
 */
#include "tvdata/dates.h"

#include "platform/oledate.h"

#include <cmath>

long long oleSeconds(double date)
{
    // A day is 86400 seconds, so 0.5 of a day is 43200.
    return roundedWhole(date * 86400.0);
}

int compareTimes(double a, double b)
{
    long long x = oleSeconds(a), y = oleSeconds(b);
    return x == y ? 0 : x < y ? -1 : 1;
}

namespace {

int digitPair(const unsigned char* p)
{
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    int high = digit(p[0]), low = digit(p[1]);
    // Either character not a digit gives -1; '0' then '7' gives 7.
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

}  // namespace

bool listingDate(const unsigned char* chars, double& date)
{
    int day = digitPair(chars), month = digitPair(chars + 3), year = digitPair(chars + 6);
    // A -1 from any pair means a non-digit, and the year pair "25" stands for 2025.
    if (day < 0 || month < 0 || year < 0 || !isCalendarDate(2000 + year, month, day))
        return false;
    date = oleDateFromParts(2000 + year, month, day);
    return true;
}
