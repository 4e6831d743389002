#include "platform/clock.h"
#include "platform/oledate.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TEST(OleDate, KnownDates)
{
    EXPECT_EQ(oleDateFromParts(1899, 12, 30), 0.0);
    EXPECT_EQ(oleDateFromParts(1900, 1, 1), 2.0);
    EXPECT_EQ(oleDateFromParts(2000, 1, 1), 36526.0);
    EXPECT_EQ(oleDateFromParts(2026, 12, 16), 46372.0);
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
            ASSERT_EQ(parts.dayOfWeek, d.dayOfWeek() % 7);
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

TEST(Clock, CanBePinned)
{
    setClockForTesting([] { return 46372.5; });
    EXPECT_EQ(localNow(), 46372.5);
    setClockForTesting({});
    EXPECT_GT(localNow(), 46000.0);
}

}  // namespace
