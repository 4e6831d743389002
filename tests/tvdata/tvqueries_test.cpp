/*
 * Builds TV listings in memory and checks TvData's queries: the "now" and per-day query windows,
 * the running programme with its five-hour look-back, the next programme on a channel, keyword
 * categories, text search with date headers, reminders and day labels. TvFixture collects channels
 * and programmes, and done() packs the texts into one code page 1251 payload and indexes the
 * programmes; queries only work after that call. Each test drives the queries through
 * appSettings() and a fixed clock. The last tests check the results against brute-force scans over
 * the whole table, using random listings from fixed seeds.
 */
#include "platform/clock.h"
#include "platform/codepage1251.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// One minute as a fraction of an OLE day, which has 1440 minutes.
constexpr double kMinute = 1.0 / 1440.0;

// A TvData built in memory: channels by name, programmes by channel and time.
class TvFixture {
public:
    // Copies the given day dates into tv.days and sets dayCount to how many there are.
    explicit TvFixture(std::vector<double> days = {oleDateFromParts(2026, 12, 16), oleDateFromParts(2026, 12, 17)})
    {
        for (size_t d = 0; d < days.size(); ++d)
            tv.days[d] = days[d];
        tv.dayCount = static_cast<int>(days.size());
    }
    void channel(const char16_t* name)
    {
        Channel c;
        // A channel's index is its position in the table, so the ids given to programme() are the
        // same positions.
        c.index = static_cast<std::uint8_t>(tv.channels.size());
        // A deque does not move its elements when one is appended, so names stored earlier keep
        // valid pointers.
        c.name = keep(name);
        c.nameLength = static_cast<int>(std::u16string(name).size());
        tv.channels.push_back(c);
    }
    // The text is kept in code page 1251, as a loaded file keeps it.
    void programme(int channel, double start, const char16_t* text = u"Передача", int category = 0)
    {
        Programme p;
        p.channel = static_cast<std::uint8_t>(channel);
        p.start = start;
        // The programme finds its text by the offset textAt into the shared payload that done()
        // builds, not through a pointer.
        p.text = nullptr;
        p.textAt = static_cast<std::uint32_t>(payload_.size());
        p.textLength = static_cast<int>(std::u16string(text).size());
        p.category = static_cast<std::uint8_t>(category);
        for (const char16_t* c = text; *c; ++c) {
            // A character with no 1251 form fails the test, but a '?' is still stored so the
            // offsets stay in step.
            std::uint8_t byte = '?';
            EXPECT_TRUE(unicodeToCp1251(*c, byte));
            payload_.push_back(byte);
        }
        // Each text ends with a zero byte in the payload.
        payload_.push_back(0);
        tv.programmes.push_back(p);
    }
    TvData& done()
    {
        // The extra byte leaves a final zero even when no programme was added.
        tv.payload.reset(allocateBytes(payload_.size() + 1));
        std::memcpy(tv.payload.get(), payload_.data(), payload_.size());
        tv.payload[payload_.size()] = 0;
        // Indexing runs once every programme is in place; programmes added after done() are not
        // part of the index.
        tv.indexProgrammes();
        return tv;
    }
    TvData tv;

private:
    const char16_t* keep(const char16_t* text)
    {
        texts_.emplace_back(text);
        return texts_.back().c_str();
    }
    std::deque<std::u16string> texts_;
    std::vector<std::uint8_t> payload_;
};

// Days count from the day before the default fixture's first day, so at(1, …) falls on days[0] and
// at(2, …) on days[1].
double at(int day, int hour, int minute)
{
    return oleDateFromParts(2026, 12, 15 + day, hour, minute);
}

class Queries : public ::testing::Test {
protected:
    // Every test starts from default settings.
    Queries() { appSettings() = Settings{}; }
    // Clears the fixed clock so it does not carry over into later tests.
    ~Queries() override { setClockForTesting({}); }
    void now(double when)
    {
        setClockForTesting([when] { return when; });
    }
};

TEST_F(Queries, RunningProgrammeAndTheFiveHourRule)
{
    TvFixture f;
    f.channel(u"A");
    f.channel(u"B");
    f.channel(u"C");
    // The programmes are interleaved across channels, so the queries must go by channel and not by
    // table order.
    f.programme(0, at(1, 10, 0));
    f.programme(1, at(1, 8, 30));
    f.programme(0, at(1, 15, 0));
    f.programme(1, at(1, 15, 0));
    f.programme(2, at(1, 14, 0));
    TvData& tv = f.done();
    now(at(1, 14, 0));
    // Day 0 makes a window at the current clock, and startsAfter is 0, so a programme already
    // running counts.
    tv.setQueryWindow(0);
    EXPECT_EQ(tv.startsAfter, 0);
    EXPECT_EQ(tv.firstProgramme(0), &tv.programmes[0]) << "10:00 is on at 14:00";
    EXPECT_EQ(tv.cursor, 0);
    // 14:00 minus 08:30 is 19800 seconds, more than the 18000 allowed.
    EXPECT_EQ(tv.firstProgramme(1), nullptr) << "08:30 began more than 5 hours before";
    EXPECT_EQ(tv.firstProgramme(2), &tv.programmes[4]) << "a programme starting exactly at T runs";
    EXPECT_EQ(tv.firstProgramme(3), nullptr);
    EXPECT_EQ(tv.firstProgramme(-1), nullptr);

    now(at(1, 16, 0));
    tv.setQueryWindow(0);
    // At 16:00 channel C has nothing starting at or after T, so its 14:00 programme is not
    // reported as running.
    EXPECT_EQ(tv.firstProgramme(2), nullptr) << "the last programme started before T: nothing";
}

TEST_F(Queries, WindowSpansAndDays)
{
    TvFixture f;
    TvData& tv = f.done();
    now(at(1, 20, 5));
    const struct {
        int dt;
        double hours;
    } spans[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}};
    for (const auto& s : spans) {
        appSettings().DT = s.dt;
        tv.setQueryWindow(0);
        EXPECT_NEAR(tv.windowEnd - tv.windowStart, s.hours / 24.0, 1e-9) << s.dt;
    }
    // A day above 0 picks days[day - 1] from midnight to midnight, and only programmes starting
    // inside it are shown.
    tv.setQueryWindow(2);
    EXPECT_EQ(tv.windowStart, at(2, 0, 0));
    EXPECT_EQ(tv.windowEnd, at(3, 0, 0));
    EXPECT_EQ(tv.startsAfter, 1);
    // Clock5 moves the start of the day to 05:00.
    appSettings().Clock5 = 1;
    tv.setQueryWindow(1);
    EXPECT_EQ(compareTimes(tv.windowStart, at(1, 5, 0)), 0);
    appSettings().DT = 2;
    // A custom time of 1170 minutes is 19:30; with DT 2 the window runs for two hours, and it
    // counts running programmes, like the "now" window.
    tv.setQueryWindow(1, 19 * 60 + 30);
    EXPECT_EQ(compareTimes(tv.windowStart, at(1, 19, 30)), 0);
    EXPECT_EQ(compareTimes(tv.windowEnd, at(1, 21, 30)), 0);
    EXPECT_EQ(tv.startsAfter, 0);
}

TEST_F(Queries, FiveOClockDayAndInclusiveEnd)
{
    appSettings().Clock5 = 1;
    TvFixture f;
    f.channel(u"A");
    f.programme(0, at(1, 4, 30), u"ночь");
    f.programme(0, at(1, 5, 0), u"утро");
    f.programme(0, at(1, 23, 0), u"вечер");
    f.programme(0, at(2, 5, 0), u"следующее утро");
    f.programme(0, at(2, 5, 5), u"позже");
    TvData& tv = f.done();
    // The window runs from 05:00 on day 1 to 05:00 on day 2, both ends included: 04:30 is outside
    // because startsAfter is set, and 05:05 the next day is past the end.
    tv.setQueryWindow(1);
    std::vector<int> shown;
    for (Programme* p = tv.firstProgramme(0); p; p = tv.nextInWindow())
        shown.push_back(static_cast<int>(p - tv.programmes.data()));
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3}));
}

TEST_F(Queries, SpanZeroShowsOnlyWhatRunsNow)
{
    TvFixture f;
    f.channel(u"A");
    f.programme(0, at(1, 19, 0));
    f.programme(0, at(1, 20, 0));
    f.programme(0, at(1, 20, 30));
    TvData& tv = f.done();
    now(at(1, 20, 0));
    tv.setQueryWindow(0);
    Programme* first = tv.firstProgramme(0);
    EXPECT_EQ(first, &tv.programmes[1]);
    // With a span of zero the window ends at 20:00, so the 20:30 programme is outside it.
    EXPECT_EQ(tv.nextInWindow(), nullptr);
    now(at(1, 20, 10));
    tv.setQueryWindow(0);
    // At 20:10 nothing starts inside the window, so the programme running since 20:00 is returned.
    EXPECT_EQ(tv.firstProgramme(0), &tv.programmes[1]);
    EXPECT_EQ(tv.nextInWindow(), nullptr);
}

TEST_F(Queries, NextProgramme)
{
    TvFixture f;
    f.channel(u"A");
    f.channel(u"B");
    f.programme(0, at(1, 10, 0));
    f.programme(1, at(1, 11, 0));
    f.programme(0, at(1, 12, 0));
    f.programme(0, at(1, 17, 0));
    f.programme(0, at(1, 21, 59));
    TvData& tv = f.done();
    // The next programme is the one on the same channel that starts more than zero and less than
    // five hours later.
    EXPECT_EQ(tv.nextProgramme(tv.programmes[0]), &tv.programmes[2]);
    // 12:00 to 17:00 is exactly 18000 seconds, which is not less than five hours.
    EXPECT_EQ(tv.nextProgramme(tv.programmes[2]), nullptr) << "a gap of 5 hours";
    // 17:00 to 21:59 is 4 h 59 min, inside the limit.
    EXPECT_EQ(tv.nextProgramme(tv.programmes[3]), &tv.programmes[4]);
    EXPECT_EQ(tv.nextProgramme(tv.programmes[4]), nullptr) << "the last of its channel";
    EXPECT_EQ(tv.nextProgramme(tv.programmes[1]), nullptr);
}

TEST_F(Queries, CompareTimes)
{
    // compareTimes gives -1, 0 or 1 and compares to the whole second.
    EXPECT_EQ(compareTimes(at(1, 10, 0), at(1, 10, 0)), 0);
    EXPECT_EQ(compareTimes(at(1, 9, 59), at(1, 10, 0)), -1);
    EXPECT_EQ(compareTimes(at(2, 0, 0), at(1, 23, 59)), 1);
    // Arithmetic on dates may miss the exact double; the second is what counts.
    EXPECT_EQ(compareTimes(at(1, 0, 0) + 10 * (1.0 / 24.0), at(1, 10, 0)), 0);
}

TEST_F(Queries, KeywordCategories)
{
    Settings& s = appSettings();
    // The pattern lists alternatives separated by '|'; the expected results show the match ignores
    // case and the spaces around each alternative.
    s.ChanelType[5].pattern = u"новости | спорт";
    TvFixture f;
    f.channel(u"A");
    f.programme(0, at(1, 1, 0), u"Спорт. Футбол");
    f.programme(0, at(1, 2, 0), u"Спорт в кино", 1);
    f.programme(0, at(1, 3, 0), u"Погода", 7);
    TvData& tv = f.done();
    for (Programme& p : tv.programmes)
        tv.categorize(p);
    // A match in the pattern at index 5 gives category 6, the index plus one.
    EXPECT_EQ(tv.programmes[0].category, 6);
    EXPECT_EQ(tv.programmes[1].category, 1) << "categories 1-5 stay";
    EXPECT_EQ(tv.programmes[2].category, 0);

    s.ChanelType[5].pattern = u"";
    s.ChanelType[6].pattern = u"ничего";
    s.ChanelType[7].pattern = u"а||б";
    tv.categorize(tv.programmes[2]);
    // A programme that matched nothing is set to 0, so its old category 7 is not kept.
    EXPECT_EQ(tv.programmes[2].category, 8) << "an empty alternative matches every text";
    s.ChanelType[6].pattern = u"ПОГОДА";
    tv.categorize(tv.programmes[2]);
    // The patterns are tried in index order and the first one that matches wins: index 6 gives 7
    // before index 7 is reached.
    EXPECT_EQ(tv.programmes[2].category, 7);
    s.ChanelType[6].pattern = u"";
    s.ChanelType[7].pattern = u"";
    tv.categorize(tv.programmes[0]);
    EXPECT_EQ(tv.programmes[0].category, 0) << "no pattern: category 0";
}

// Records each search result as its text and each date header as "# ", the first programme's text
// and the last digit of the date's whole-day part.
class Collect : public SearchReceiver {
public:
    explicit Collect(const TvData& tv) : tv(tv) {}
    void addDateHeader(Programme& first, double date) override
    {
        lines.push_back(u"# " + std::u16string(tv.textOf(first)) + u" "
                        + std::u16string(1, static_cast<char16_t>(u'0' + int(date) % 10)));
        headers.push_back(date);
    }
    void addResult(Programme& p) override { lines.push_back(std::u16string(tv.textOf(p))); }
    const TvData& tv;
    std::vector<std::u16string> lines;
    std::vector<double> headers;
};

TEST_F(Queries, SearchWithDateHeaders)
{
    TvFixture f({at(1, 0, 0), at(2, 0, 0), at(3, 0, 0)});
    f.channel(u"A");
    f.channel(u"B");
    f.programme(0, at(1, 8, 0), u"Утренний фильм", 1);
    f.programme(1, at(1, 9, 0), u"Погода");
    f.programme(0, at(1, 10, 0), u"новости");
    f.programme(1, at(2, 8, 0), u"ФИЛЬМ дня");
    f.programme(0, at(3, 8, 0), u"фильм третьего дня");
    f.programme(1, at(2, 9, 0), u"фильм после конца");
    TvData& tv = f.done();
    tv.setSearchText(u"фил");

    Collect all(tv);
    // As these cases show, the first value picks the channel (0 for all, n for the channel at
    // index n-1) and the other two are the first and last day indexes.
    tv.searchProgrammes({0, 0, 1}, all);
    ASSERT_EQ(all.headers.size(), 2u);
    EXPECT_EQ(all.headers[0], at(1, 0, 0));
    EXPECT_EQ(all.headers[1], at(2, 0, 0));
    // The day-3 programme is past day index 1 and ends the scan, so the later day-2 entry in the
    // table is never reached.
    EXPECT_EQ(all.lines.size(), 4u) << "two headers and two hits: the search stops at the first programme after To";
    EXPECT_EQ(tv.programmes[0].searchHeader, 1);
    EXPECT_EQ(tv.programmes[3].searchHeader, 1);

    // The category's text counts as part of the programme's.
    tv.setSearchText(u"худ. фильм");
    Collect byCategory(tv);
    tv.searchProgrammes({0, 0, 2}, byCategory);
    EXPECT_EQ(byCategory.lines.size(), 2u);
    EXPECT_EQ(tv.programmes[3].searchHeader, 0) << "headers of an earlier search are cleared";

    tv.setSearchText(u"ФИЛЬМ");
    Collect channelB(tv);
    tv.searchProgrammes({2, 0, 2}, channelB);
    // Both channel B hits fall on one date, so one header covers them even though a channel A
    // programme lies between them in the table.
    EXPECT_EQ(channelB.lines, (std::vector<std::u16string>{u"# ФИЛЬМ дня 3", u"ФИЛЬМ дня", u"фильм после конца"}));

    tv.setSearchText(u"ф");
    Collect tooShort(tv);
    tv.searchProgrammes({0, 0, 2}, tooShort);
    // A search text shorter than two characters finds nothing.
    EXPECT_TRUE(tooShort.lines.empty());
}

TEST_F(Queries, SearchFindsWhatFindInFindsInTheTitleInAnyCase)
{
    // Random texts of a small alphabet in both cases (ё and Ё, Latin and
    // Cyrillic look-alikes), hits at the start, the end and across the
    // sixteen-byte steps of the scan. A programme of category 1 to 5 is
    // searched as "<category text> <text>" cut at the formatter's limit:
    // hits in the category text, across the space and past the cut.
    const std::u16string alphabet = u"аАбБёЁeEкКоО .\t";
    // Patterns 0 to 4 are the category texts for categories 1 to 5.
    Settings& s = appSettings();
    s.ChanelType[0].pattern = String(u"Кино:");
    s.ChanelType[1].pattern = String(u"бЁк");
    s.ChanelType[2].pattern = String(u"");
    // This pattern is long enough that "<category text> <text>" goes past kFormatLimit, so hits
    // near the end are cut off.
    s.ChanelType[3].pattern = String(std::u16string(String::kFormatLimit - 30, u'x').c_str());
    s.ChanelType[4].pattern = String(u"ЕЕ");
    // A fixed seed makes every run produce the same texts.
    QRandomGenerator random(14);
    TvFixture f({at(1, 0, 0)});
    f.channel(u"A");
    struct Item {
        std::u16string text;
        int category;
    };
    std::vector<Item> items;
    for (int i = 0; i < 600; ++i) {
        std::u16string text;
        // Every tenth text can be up to 79 characters long, the others up to 39.
        int length = static_cast<int>(random.bounded(i % 10 == 0 ? 80 : 40));
        for (int k = 0; k < length; ++k)
            text += alphabet[random.bounded(static_cast<int>(alphabet.size()))];
        // Categories 0 to 6: only 1 to 5 get the category text in front.
        items.push_back({text, static_cast<int>(random.bounded(7))});
    }
    for (size_t i = 0; i < items.size(); ++i)
        f.programme(0, at(1, 0, 0) + static_cast<double>(i) / 1440.0, items[i].text.c_str(), items[i].category);
    TvData& tv = f.done();
    for (const char16_t* wanted : {u"аб", u"ЁЁ", u"ee", u"ко. ", u"О", u"бБёЁкК", u"  ", u"кино: а", u": ", u"к ё",
                                   u"xx ", u"x а", u"еe", u"аā"}) {
        tv.setSearchText(wanted);
        Collect hits(tv);
        tv.searchProgrammes({0, 0, 0}, hits);
        std::vector<std::u16string> expected;
        const int wantedLength = static_cast<int>(std::u16string(wanted).size());
        for (const Item& item : items) {
            std::u16string title = item.text;
            if (item.category >= 1 && item.category <= 5) {
                const String& pattern = s.ChanelType[item.category - 1].pattern;
                title = std::u16string(pattern.text(), static_cast<size_t>(pattern.length())) + u" " + item.text;
                // Mirrors the formatter's cut, so a hit that starts past the limit is not
                // expected.
                title.resize(std::min<size_t>(title.size(), String::kFormatLimit));
            }
            if (wantedLength >= 2
                && String::findIn(title.data(), static_cast<int>(title.size()), wanted, wantedLength, false) >= 0)
                expected.push_back(item.text);
        }
        std::vector<std::u16string> found;
        for (const std::u16string& line : hits.lines) {
            // The alphabet has no '#', so only header lines are dropped here.
            if (line.rfind(u"# ", 0) != 0)
                found.push_back(line);
        }
        EXPECT_EQ(found, expected) << QString::fromStdU16String(wanted).toStdString();
    }
}

TEST_F(Queries, MarkReminderMatchesSubjectAndStart)
{
    TvFixture f;
    f.channel(u"Культура");
    f.programme(0, at(1, 10, 0), u"Концерт");
    // Same text and start, but with no channel, so it has no channel name to match.
    f.programme(kNoChannel, at(1, 10, 0), u"Концерт");
    TvData& tv = f.done();
    EXPECT_EQ(tv.reminderSubject(tv.programmes[0]).toQString(), QStringLiteral("Концерт #Культура"));
    // The start is five minutes off, so nothing is marked.
    EXPECT_FALSE(tv.markReminder(u"Концерт #Культура", at(1, 10, 5)));
    // The channel name has to match in case as well.
    EXPECT_FALSE(tv.markReminder(u"Концерт #культура", at(1, 10, 0)));
    EXPECT_TRUE(tv.markReminder(u"Концерт #Культура", at(1, 10, 0)));
    EXPECT_EQ(tv.programmes[0].reminder, 1);
    EXPECT_EQ(tv.programmes[1].reminder, 0);
}

TEST_F(Queries, DayLabelInRussian)
{
    String label;
    ASSERT_TRUE(dayLabel(oleDateFromParts(2026, 12, 16), label));
    QString text = label.toQString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("16 дек"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("ср"))) << text.toStdString();
    // The label fits in 20 characters.
    EXPECT_LE(label.length(), 20);
    // A negative date gives no label.
    EXPECT_FALSE(dayLabel(-5.0, label));
}

// The walks as first written: whole-table scans, kept here as the reference
// the indexed queries must agree with.
struct ReferenceWalk {
    TvData& tv;
    int cursor = -1;

    // Finds the first programme of the channel in table order that starts at or after windowStart,
    // and then, unless startsAfter is set or the start is exact, takes the nearest earlier
    // programme of the channel in the table, as long as it began at most five hours before.
    int first(int channel)
    {
        if (channel < 0 || channel >= tv.channelCount())
            return -1;
        int i = 0;
        for (; i < tv.programmeCount(); ++i) {
            const Programme& p = tv.programmes[i];
            if (p.channel == channel && compareTimes(p.start, tv.windowStart) >= 0)
                break;
        }
        if (i == tv.programmeCount())
            return -1;
        if (tv.startsAfter || compareTimes(tv.programmes[i].start, tv.windowStart) == 0)
            return cursor = i;
        int j = i - 1;
        while (j >= 0 && tv.programmes[j].channel != channel)
            --j;
        if (j < 0)
            return -1;
        if (oleSeconds(tv.windowStart) - oleSeconds(tv.programmes[j].start) > 5 * 3600)
            return -1;
        return cursor = j;
    }
    // Moves to the next programme of the same channel in table order that starts no later than
    // windowEnd; later programmes past the end are skipped rather than ending the walk.
    int next()
    {
        int channel = tv.programmes[cursor].channel;
        for (int i = cursor + 1; i < tv.programmeCount(); ++i) {
            if (tv.programmes[i].channel == channel && compareTimes(tv.programmes[i].start, tv.windowEnd) <= 0)
                return cursor = i;
        }
        return -1;
    }
    // Returns the first programme in table order, not the nearest in time, that is on the same
    // channel and starts 1 to 17999 seconds later.
    int following(const Programme& p)
    {
        for (int i = 0; i < tv.programmeCount(); ++i) {
            const Programme& q = tv.programmes[i];
            long long gap = oleSeconds(q.start) - oleSeconds(p.start);
            if (q.channel == p.channel && gap > 0 && gap < 5 * 3600)
                return i;
        }
        return -1;
    }
};

// Random listings: per-channel starts ascend, blocks of channels and days
// interleave, some gaps run past 5 hours, some ids match no channel.
void generate(TvFixture& f, QRandomGenerator& random, int channels, int days, bool shuffledStarts)
{
    for (int c = 0; c < channels; ++c)
        f.channel(u"К");
    std::vector<std::vector<double>> starts(channels);
    for (int c = 0; c < channels; ++c) {
        for (int d = 0; d < days; ++d) {
            int minute = static_cast<int>(random.bounded(120));
            while (minute < 1440) {
                starts[c].push_back(f.tv.days[d] + minute * kMinute);
                // About one gap in ten is 300 to 499 minutes, which passes the five-hour limit;
                // the others are 5 to 94 minutes.
                minute += random.bounded(10) == 0 ? 300 + static_cast<int>(random.bounded(200))
                                                  : 5 + static_cast<int>(random.bounded(90));
            }
        }
        // Swapping the first start with a random one breaks the rising order, so table order and
        // time order differ.
        if (shuffledStarts && !starts[c].empty())
            std::swap(starts[c].front(), starts[c][random.bounded(static_cast<int>(starts[c].size()))]);
    }
    // Interleave: take a run of each channel in turn.
    std::vector<size_t> taken(channels, 0);
    bool any = true;
    while (any) {
        any = false;
        for (int c = 0; c < channels; ++c) {
            // Each channel adds a run of 1 to 20 programmes per round, keeping its own order.
            size_t run = 1 + random.bounded(20);
            for (size_t k = 0; k < run && taken[c] < starts[c].size(); ++k)
                f.programme(c, starts[c][taken[c]++]);
            any = any || taken[c] < starts[c].size();
        }
        // About one round in four adds a programme with no channel, which every query has to pass
        // over.
        if (random.bounded(4) == 0)
            f.programme(kNoChannel, f.tv.days[0] + random.bounded(1440) * kMinute);
    }
}

TEST_F(Queries, IndexedQueriesAgreeWithTheWholeTableWalks)
{
    for (bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "starts out of order" : "starts ascending");
        QRandomGenerator random(shuffled ? 5 : 4);
        TvFixture f({at(1, 0, 0), at(2, 0, 0), at(3, 0, 0)});
        generate(f, random, 12, 3, shuffled);
        TvData& tv = f.done();
        ReferenceWalk reference{tv};
        for (int trial = 0; trial < 300; ++trial) {
            appSettings().DT = static_cast<int>(random.bounded(5));
            appSettings().Clock5 = static_cast<int>(random.bounded(2));
            // Times run from two hours before day 1 to three days and three hours after it, so
            // some windows fall before or after the listing.
            double when = at(1, 0, 0) + random.bounded(3 * 1440 + 300) * kMinute - 2 * kOleHour;
            now(when);
            int day = static_cast<int>(random.bounded(4));
            // About one trial in three uses a custom start minute; -1 means none.
            int custom = random.bounded(3) == 0 ? static_cast<int>(random.bounded(1440)) : -1;
            tv.setQueryWindow(day, custom);
            // Channel ids -1 and channelCount are out of range and must give null, as the
            // reference does.
            for (int c = -1; c <= tv.channelCount(); ++c) {
                Programme* p = tv.firstProgramme(c);
                int expected = reference.first(c);
                ASSERT_EQ(p ? static_cast<int>(p - tv.programmes.data()) : -1, expected) << "trial " << trial << " channel " << c;
                while (p) {
                    p = tv.nextInWindow();
                    expected = reference.next();
                    ASSERT_EQ(p ? static_cast<int>(p - tv.programmes.data()) : -1, expected);
                }
            }
        }
        for (const Programme& p : tv.programmes) {
            Programme* next = tv.nextProgramme(p);
            // A programme with no channel never has a next programme.
            int expected = p.channel == kNoChannel ? -1 : reference.following(p);
            ASSERT_EQ(next ? static_cast<int>(next - tv.programmes.data()) : -1, expected);
        }
    }
}

}  // namespace
