/*
 * Tests date handling on OLE dates, where the whole part counts days and the fraction is the time
 * of day. It converts both ways against Qt's calendar, refuses values out of range, checks the
 * rounding helpers against the C library, checks the ISO text reader against sscanf, and uses the
 * clock's test hook.
 */
#include "platform/clock.h"
#include "platform/oledate.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

TEST(OleDate, KnownDates)
{
    EXPECT_EQ(oleDateFromParts(1899, 12, 30), 0.0);
    EXPECT_EQ(oleDateFromParts(1900, 1, 1), 2.0);
    EXPECT_EQ(oleDateFromParts(2000, 1, 1), 36526.0);
    EXPECT_EQ(oleDateFromParts(2026, 12, 16), 46372.0);
    // Noon adds half a day as the fraction.
    EXPECT_DOUBLE_EQ(oleDateFromParts(2000, 1, 1, 12, 0, 0), 36526.5);
}

TEST(OleDate, ExactToTheSecondOverTheCentury)
{
    // Every day of 2000-2099 at a few times of day, against Qt's calendar.
    QDate d(2000, 1, 1);
    const QTime times[] = {QTime(0, 0, 0), QTime(5, 0, 0), QTime(13, 37, 59), QTime(23, 59, 59)};
    for (; d.year() < 2100; d = d.addDays(1)) {
        for (const QTime& t : times) {
            double ole = oleDateFromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
            DateParts parts;
            ASSERT_TRUE(partsFromOleDate(ole, parts));
            ASSERT_EQ(QDate(parts.year, parts.month, parts.day), d);
            ASSERT_EQ(QTime(parts.hour, parts.minute, parts.second), t);
            // Qt numbers Monday 1 to Sunday 7, and the modulo turns Sunday into 0, as DateParts
            // counts.
            ASSERT_EQ(parts.dayOfWeek, d.dayOfWeek() % 7);
            // oleDay drops the time of day, leaving the value of the same date at midnight.
            ASSERT_EQ(oleDay(ole), oleDateFromParts(d.year(), d.month(), d.day()));
        }
    }
}

TEST(OleDate, RefusesDatesOutOfRange)
{
    DateParts parts;
    EXPECT_FALSE(partsFromOleDate(-1.0, parts));
    EXPECT_FALSE(partsFromOleDate(1e12, parts));
}

// The rounding that takes the maths library's place gives its very values,
// halves, signs of zero and the ends of the range included.
TEST(OleDate, RoundsAsTheMathsLibraryDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The list holds cases that a naive floor(x + 0.5) gets wrong. 0.49999999999999994 would
    // become 1, and near 2^52, as with 4503599627370495.5, adding a half loses the fraction. It
    // also holds halves of both signs, negative zero and values just short of 2^63.
    const double values[] = {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 1.5, -1.5,
                             2.5, -2.5, 86399.5, 3.6e9 + 0.5, 42262.3 * 86400.0, 46372.999994212963 * 86400.0,
                             4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740993.0,
                             9.2233720368547748e18, -9.2233720368547758e18, 9.3e18, -9.3e18, 1e300, -1e300,
                             std::nextafter(0.5, 0.0), std::nextafter(-2.5, 0.0), std::nextafter(2.5, 3.0)};
    for (double x : values) {
        SCOPED_TRACE(x);
        // 9.2233720368547758e18 is 2^63 as a double. From there on, and for infinities and NaN
        // below, roundedWhole gives LLONG_MIN where llround's result is unspecified.
        if (std::fabs(x) < 9.2233720368547758e18)
            EXPECT_EQ(roundedWhole(x), std::llround(x));
        else
            EXPECT_EQ(roundedWhole(x), std::numeric_limits<long long>::min());
        const double r = roundedWholeDouble(x);
        EXPECT_EQ(r, std::round(x));
        // -0.3 rounds to -0.0, which == counts equal to 0.0, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(r), std::signbit(std::round(x)));
    }
    for (double x : {inf, -inf, std::nan("")}) {
        EXPECT_EQ(roundedWhole(x), std::numeric_limits<long long>::min());
        const double r = roundedWholeDouble(x);
        EXPECT_TRUE(r == x || (std::isnan(r) && std::isnan(x)));
    }
    // Every second of a day, and its halves, as the dates use it.
    for (int s = 0; s < 86400; ++s) {
        const double date = 46372.0 + s / 86400.0;
        // Multiplying a fraction of a day back by 86400 can land a hair off the whole second, and
        // the result must still round as llround does.
        ASSERT_EQ(roundedWhole(date * 86400.0), std::llround(date * 86400.0)) << s;
        ASSERT_EQ(roundedWhole((s + 0.5) * 1.0), std::llround(s + 0.5)) << s;
    }
}

// The dates in plain digits are read without the scan; what they give, and
// what every other text gives, is what the scan made of it.
TEST(OleDate, ReadsIsoTextsAsTheScanDoes)
{
    // This is the reference reader: the text's length picks the one pattern to try, and %n must
    // reach the end so nothing trails the last field.
    auto scanned = [](const char* text, DateParts& p) {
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
        // Fields the pattern does not scan keep DateParts' own values on both sides, so comparing
        // hour, minute and second also covers date-only texts.
        return read && static_cast<std::size_t>(used) == length && isCalendarDate(p.year, p.month, p.day)
            && p.hour >= 0 && p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 && p.second <= 59;
    };
    // %d skips leading blanks and accepts a sign, so texts like " 015-09-15" or "2015-+9-15" are
    // listed to check that partsFromIsoText gives the same results for these as well as for plain
    // digits.
    const char* const texts[] = {
        "2015-09-15", "2015-09-15T20:05", "2015-09-15T20:05:59", "2016-02-29", "2015-02-29", "2015-13-01",
        "2015-00-10", "2015-09-31", "2015-09-15T24:00", "2015-09-15T23:60", "2015-09-15T20:05:60", "0000-01-01",
        "9999-12-31T23:59:59", "2015-09-15T20:5", "2015-9-15", "2015-09-15 20:05", "2015-09-15t20:05",
        " 015-09-15", "+015-09-15", "-015-09-15", "2015-+9-15", "2015-09- 5", "2015-09-15T 0:05", "2015-09-15T-0:05",
        "2015/09/15", "20150915", "", "2015-09-15T20:05:", "2015-09-15T20:05:5x", "x015-09-15", "2015-09-15T20:05Z",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        DateParts expected, got;
        const bool ok = scanned(text, expected);
        ASSERT_EQ(partsFromIsoText(text, got), ok);
        if (!ok)
            continue;
        EXPECT_EQ(got.year, expected.year);
        EXPECT_EQ(got.month, expected.month);
        EXPECT_EQ(got.day, expected.day);
        EXPECT_EQ(got.hour, expected.hour);
        EXPECT_EQ(got.minute, expected.minute);
        EXPECT_EQ(got.second, expected.second);
    }
}

TEST(Clock, CanBePinned)
{
    setClockForTesting([] { return 46372.5; });
    EXPECT_EQ(localNow(), 46372.5);
    // An empty function puts the real clock back.
    setClockForTesting({});
    EXPECT_GT(localNow(), 46000.0);
}

}  // namespace
