// OLE automation dates: days since 1899-12-30 as a double, the fraction being
// the time of day, in local time. Exact to the second over 2000-2099.
#pragma once

struct DateParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

// Whether the fields name a day of the Gregorian calendar.
bool isCalendarDate(int year, int month, int day);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS", the whole text,
// as fields; false for anything else or a day or time that doesn't exist.
bool partsFromIsoText(const char* text, DateParts& parts);

// The date of the given calendar fields. Fields out of range are not checked.
double oleDateFromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Splits a date into fields, rounded to the nearest second. False for dates
// before the epoch or beyond year 9999.
bool partsFromOleDate(double date, DateParts& parts);

// The date with its time of day cut off.
double oleDay(double date);

// std::llround and std::round, halves away from zero, the very same values
// (LLONG_MIN for a NaN or a value past long long, as llround gives on this
// platform), without the maths library: a query links nothing it needn't.
inline long long roundedWhole(double x)
{
    if (!(x > -4503599627370496.0 && x < 4503599627370496.0)) {
        // Whole already (2^52 and up), or past long long, or not a number.
        return x >= -9223372036854775808.0 && x < 9223372036854775808.0 ? static_cast<long long>(x)
                                                                         : (-9223372036854775807LL - 1);
    }
    long long whole = static_cast<long long>(x);  // towards zero
    const double fraction = x - static_cast<double>(whole);  // exact
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    return whole;
}

inline double roundedWholeDouble(double x)
{
    if (!(x > -4503599627370496.0 && x < 4503599627370496.0))
        return x;
    // The sign kept for a zero: round(-0.3) is -0.
    return __builtin_copysign(static_cast<double>(roundedWhole(x)), x);
}

inline constexpr double kOleSecond = 1.0 / 86400.0;
inline constexpr double kOleHour = 1.0 / 24.0;
