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

inline constexpr double kOleSecond = 1.0 / 86400.0;
inline constexpr double kOleHour = 1.0 / 24.0;
