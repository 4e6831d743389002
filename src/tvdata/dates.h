// Comparing and labelling the dates of the listings.
#pragma once

#include "settings/string.h"

// Whole seconds of an OLE date; the listings' times are whole minutes, so
// comparing seconds is exact where comparing doubles might not be.
long long oleSeconds(double date);

// 0 when a equals b to the second, -1 when a is earlier, 1 when later.
int compareTimes(double a, double b);

// The date of eight listing characters "dd?mm?yy" (year 2000 + yy; the
// characters at 2 and 5 are separators and ignored); false when the pairs are
// not decimal digits or do not form a date.
bool listingDate(const unsigned char* chars, double& date);

// The date as "dd MMM ddd" in Russian (two-digit day, short month, short
// weekday), at most 20 characters; false when it can't be formatted.
bool dayLabel(double date, String& label);
