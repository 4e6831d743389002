/*
 * Tests loading chanels.dat into TvData. The file is a packed container whose payload, in code
 * page 1251, holds several parts in turn: a day count with eight-character dates, a channel count
 * with an id byte, logo byte and zero-ended name for each channel, a 16-bit programme count, and
 * then records, type 1 for a day and channel and type 2 for a programme. Payloads are built by
 * hand with PayloadBytes or by buildTvPayload, packed with packContainer and written into the
 * fixture's scratch data folder. They are then read back through loadTvData or given straight to
 * parseTvPayload. MessageCapture records every message the loader shows, so a silent failure can
 * be told from one that reports damage or a missing logo module.
 */
#include "logopak/logomodule.h"
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "platform/codepage1251.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "testsupport.h"
#include "tvdata/payloadreader.h"
#include "tvdata/reminderscan.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Holds the last message shown and how many were shown in all, so a test can see a message shown
// twice or not at all.
struct Shown {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    int count = 0;
};

// Captures what the loader shows for the life of the test.
class MessageCapture {
public:
    MessageCapture()
    {
        // setMessageSink returns the sink it replaces; that sink is kept so the destructor can put
        // it back, which lets captures nest.
        previous_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon icon) {
            shown.text = text;
            shown.caption = caption;
            shown.icon = icon;
            ++shown.count;
        });
    }
    ~MessageCapture() { setMessageSink(previous_); }
    Shown shown;

private:
    MessageSink previous_;
};

// Builds a comparable string from a pointer and a unit count, since loaded texts carry their own
// length.
std::u16string text(const char16_t* t, int n)
{
    return std::u16string(t, static_cast<size_t>(n));
}

// A payload written by hand, the way another writer of the layout might.
class PayloadBytes {
public:
    PayloadBytes& byte(int b)
    {
        bytes_.append(static_cast<char>(b));
        return *this;
    }
    // Little-endian, low byte first, so word(500) appends F4 01.
    PayloadBytes& word(int w) { return byte(w & 0xFF).byte(w >> 8); }
    PayloadBytes& raw(const char* s)
    {
        bytes_.append(s);
        return *this;
    }
    // Texts end with a zero byte; raw alone leaves it off, which the damaged case of a text
    // without its zero needs.
    PayloadBytes& text(const char* cp1251) { return raw(cp1251).byte(0); }
    // A day record, type 1: the day number counted from 1, then the channel's id.
    PayloadBytes& day(int dayNumber, int channelId) { return byte(1).byte(dayNumber).byte(channelId); }
    // A programme record, type 2: hour, minute and category, then the zero-ended text.
    PayloadBytes& programme(int hour, int minute, int category, const char* cp1251)
    {
        return byte(2).byte(hour).byte(minute).byte(category).text(cp1251);
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// "Первый" and "Новости" in code page 1251.
const char kFirst[] = "\xCF\xE5\xF0\xE2\xFB\xE9";
const char kNews[] = "\xCD\xEE\xE2\xEE\xF1\xF2\xE8";

PayloadBytes otherWriterPayload()
{
    PayloadBytes p;
    // Two days written with different separators, both read as day, month and two-digit year.
    p.byte(2).raw("14/12/26").raw("15-12-26");
    // Three channels: id 7 with logo 99, id 3 with logo 120 and an empty name, and id 9 with logo
    // 15.
    p.byte(3).byte(7).byte(99).text(kFirst).byte(3).byte(120).text("").byte(9).byte(15).text("Sport");
    // The programme count, six, matches the records that follow.
    p.word(6);
    // Blocks come out of day and channel order, and channel id 200 is not in the table.
    p.day(2, 3).programme(10, 0, 4, "Late day first").programme(12, 30, 7, kNews);
    p.day(1, 7).programme(6, 0, 1, "Film").programme(23, 59, 5, "Cartoon");
    p.day(1, 200).programme(8, 0, 0, "Nowhere");
    p.day(2, 9).programme(0, 0, 6, "Category six in file");
    return p;
}

class TvLoad : public ::testing::Test {
protected:
    TvLoad() : home_(true)
    {
        appSettings() = Settings{};
        appSettings().DATPath = String::fromQString(home_.path());
    }
    void put(const QByteArray& payload) { writeWholeFile(home_.file(QStringLiteral("chanels.dat")), packContainer(payload)); }
    // The source through the writer into chanels.dat.
    void put(const TvSource& source)
    {
        QByteArray payload;
        QString error;
        // The writer refuses a source it cannot encode and puts its reason in error.
        ASSERT_TRUE(buildTvPayload(source, payload, &error)) << error.toStdString();
        put(payload);
    }

    ScratchHome home_;
    MessageCapture messages_;
};

TEST_F(TvLoad, LoadsWhatAnotherWriterWrote)
{
    put(otherWriterPayload().bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    EXPECT_EQ(messages_.shown.count, 0);

    ASSERT_EQ(tv.dayCount, 2);
    EXPECT_EQ(tv.days[0], oleDateFromParts(2026, 12, 14));
    EXPECT_EQ(tv.days[1], oleDateFromParts(2026, 12, 15));

    ASSERT_EQ(tv.channelCount(), 3);
    EXPECT_EQ(text(tv.channels[0].name, tv.channels[0].nameLength), u"Первый");
    EXPECT_EQ(tv.channels[1].nameLength, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(tv.channels[c].index, c);
        EXPECT_EQ(tv.channels[c].kind, 1);
        EXPECT_EQ(tv.channels[c].expansion, 0);
    }

    ASSERT_EQ(tv.programmeCount(), 6);
    const Programme* p = tv.programmes.data();
    // Programmes keep file order, so p[0] is the day-2 programme on channel id 3, which is table
    // index 1.
    EXPECT_EQ(p[0].channel, 1);
    EXPECT_EQ(p[0].start, oleDateFromParts(2026, 12, 15, 10, 0));
    EXPECT_EQ(p[0].category, 4);
    EXPECT_EQ(p[1].category, 0) << "a category above 5 is stored as 0";
    EXPECT_EQ(text(tv.textOf(p[1]), p[1].textLength), u"Новости");
    EXPECT_EQ(p[2].channel, 0);
    EXPECT_EQ(p[3].start, oleDateFromParts(2026, 12, 14, 23, 59));
    EXPECT_EQ(p[4].channel, kNoChannel) << "an unknown channel id";
    // Channel id 9 is table index 2, and its category 6 is above 5, so it is stored as 0.
    EXPECT_EQ(p[5].channel, 2);
    EXPECT_EQ(p[5].category, 0);
    for (const Programme& q : tv.programmes) {
        EXPECT_EQ(q.kind, 2);
        EXPECT_EQ(q.reminder, 0);
        EXPECT_EQ(q.searchHeader, 0);
    }
}

// The same listing, and the same listing followed by an unknown record and
// a megabyte that doesn't compress: a file that large binds the logo module
// while it inflates, a small one before.
std::vector<std::pair<const char*, QByteArray>> smallAndLargeListing()
{
    // Byte 9 is no record type, so parsing stops there and the megabyte after it is never read as
    // records; random words keep the container from shrinking it.
    QByteArray padded = otherWriterPayload().bytes();
    padded.append(static_cast<char>(9));
    QRandomGenerator random(7);
    for (int i = 0; i < (1 << 20) / 4; ++i) {
        const quint32 word = random.generate();
        padded.append(reinterpret_cast<const char*>(&word), 4);
    }
    return {{"small file", otherWriterPayload().bytes()}, {"large file", padded}};
}

TEST_F(TvLoad, LogoCellsComeFromTheModuleStrip)
{
    for (const auto& [what, payload] : smallAndLargeListing()) {
        SCOPED_TRACE(what);
        put(payload);
        TvData tv;
        ASSERT_TRUE(loadTvData(tv));
        // One 24-pixel cell per channel, so three channels give a 72 by 24 strip.
        ASSERT_EQ(tv.logoStrip.image().size(), QSize(72, 24));
        EXPECT_EQ(tv.programmeCount(), 6);

        LogoModule logos;
        QImage strip = logos.bitmap(103);
        // Cells are converted to RGB32 before comparing, so only the pixels decide, not the image
        // formats.
        auto cellOf = [](const QImage& image, int x, int y) { return image.copy(x, y, 24, 24).convertToFormat(QImage::Format_RGB32); };
        EXPECT_EQ(cellOf(tv.logoStrip.image(), 0, 0), cellOf(strip, 0, 24)) << "logo 99: first cell of the second row";
        EXPECT_EQ(cellOf(tv.logoStrip.image(), 24, 0), cellOf(strip, 15 * 24, 0)) << "logo 120: the unknown logo 15";
        EXPECT_EQ(cellOf(tv.logoStrip.image(), 48, 0), cellOf(strip, 15 * 24, 0)) << "logo 15 itself";
        // Logo 99 must differ from the fallback cell, or the first check would prove nothing.
        EXPECT_NE(cellOf(tv.logoStrip.image(), 0, 0), cellOf(strip, 15 * 24, 0));
    }
}

TEST_F(TvLoad, UnknownRecordTypeEndsTheRecordsEarly)
{
    PayloadBytes p;
    // One date and one channel (id 1, logo 1, named One), then a count of five, but only two
    // programmes come before the unknown type 9; the count bounds the records from above, and the
    // rest are ignored without a damage report.
    p.byte(1).raw("01.02.26").byte(1).byte(1).byte(0).text("One").word(5);
    p.day(1, 1).programme(7, 0, 0, "a").programme(8, 0, 0, "b").byte(9).programme(9, 0, 0, "c");
    put(p.bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    EXPECT_EQ(tv.programmeCount(), 2);
}

TEST_F(TvLoad, EmptyChannelTableGivesEmptyStripAndNoChannels)
{
    PayloadBytes p;
    // With zero channels, day(1, 4) names a channel that does not exist.
    p.byte(1).raw("01.02.26").byte(0).word(1).day(1, 4).programme(7, 0, 0, "a");
    put(p.bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    EXPECT_EQ(tv.channelCount(), 0);
    // With no channels there is no strip at all, rather than an empty image.
    EXPECT_TRUE(tv.logoStrip.isNull());
    ASSERT_EQ(tv.programmeCount(), 1);
    EXPECT_EQ(tv.programmes[0].channel, kNoChannel);
}

TEST_F(TvLoad, WriterRoundTrip)
{
    TvSource source;
    source.days = {QDate(2026, 12, 16), QDate(2026, 12, 17)};
    // Names outside ASCII but inside code page 1251 survive the round trip.
    source.channels = {{10, 5, QStringLiteral("Культура")}, {11, 100, QStringLiteral("Ёлка №1 — «кино»")}};
    source.blocks = {{1, 10, {{6, 0, 2, QStringLiteral("Док. фильм")}, {7, 15, 0, QStringLiteral("Новости")}}},
                     {2, 11, {{23, 45, 1, QStringLiteral("Фильм")}}}};
    ASSERT_NO_FATAL_FAILURE(put(source));
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    ASSERT_EQ(tv.channelCount(), 2);
    EXPECT_EQ(text(tv.channels[1].name, tv.channels[1].nameLength), u"Ёлка №1 — «кино»");
    ASSERT_EQ(tv.programmeCount(), 3);
    EXPECT_EQ(tv.programmes[1].start, oleDateFromParts(2026, 12, 16, 7, 15));
    EXPECT_EQ(tv.programmes[2].channel, 1);

    // These characters have no code page 1251 byte, so the writer fails and its error names the
    // code page.
    source.channels[0].name = QStringLiteral("日本");
    QByteArray payload;
    QString error;
    EXPECT_FALSE(buildTvPayload(source, payload, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("1251"))) << error.toStdString();
}

// Every text a writer takes (a long XMLTV description) ends up in a file the
// program loads: what it can't read is cut off.
TEST_F(TvLoad, WrittenTextsLongerThanTheProgramReadsAreCut)
{
    const qsizetype longest = qsizetype(PayloadReader::kMaxTextBytes);
    TvSource source;
    source.days = {QDate(2026, 12, 16)};
    source.channels = {{10, 5, QStringLiteral("Культура")}};
    // The first text runs 5000 units past the limit; the next programme must still come out whole,
    // so the cut surplus must not spill into it.
    source.blocks = {{1, 10, {{6, 0, 0, QString(longest + 5000, QLatin1Char('x'))}, {7, 0, 0, QStringLiteral("Новости")}}}};
    ASSERT_NO_FATAL_FAILURE(put(source));
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    ASSERT_EQ(tv.programmeCount(), 2);
    EXPECT_EQ(tv.programmes[0].textLength, longest);
    EXPECT_EQ(text(tv.textOf(tv.programmes[1]), tv.programmes[1].textLength), u"Новости");
}

TEST_F(TvLoad, MissingModuleShowsItsMessage)
{
    // Without the logo module every load fails after showing one message, whatever the file's
    // size.
    QFile::remove(home_.file(QStringLiteral("logopak.dll")));
    for (const auto& [what, payload] : smallAndLargeListing()) {
        SCOPED_TRACE(what);
        messages_.shown = {};
        put(payload);
        TvData tv;
        EXPECT_FALSE(loadTvData(tv));
        EXPECT_EQ(messages_.shown.count, 1);
        EXPECT_EQ(messages_.shown.text, QStringLiteral("Файл logopak.dll поврежден или не найден.!"));
        EXPECT_EQ(messages_.shown.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(messages_.shown.icon, MessageIcon::Error);
        EXPECT_EQ(tv.programmeCount(), 0);
    }
}

TEST_F(TvLoad, MissingOrWrongFormatFileIsSilent)
{
    TvData tv;
    EXPECT_FALSE(loadTvData(tv));
    // packContainer with a second argument of 2 gives a container the loader rejects as the wrong
    // format, without a message.
    writeWholeFile(home_.file(QStringLiteral("chanels.dat")), packContainer(otherWriterPayload().bytes(), 2));
    EXPECT_FALSE(loadTvData(tv));
    EXPECT_EQ(messages_.shown.count, 0);
}

TEST_F(TvLoad, DamagedFilesGiveTheDamagedMessageAndEmptyTables)
{
    const QByteArray good = otherWriterPayload().bytes();
    struct Case {
        const char* description;
        QByteArray payload;
    };
    std::vector<Case> cases = {
        {"41 days", PayloadBytes().byte(41).bytes() + QByteArray(41 * 8, '1')},
        {"day number 0", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(0, 1).programme(1, 0, 0, "x").bytes()},
        {"day number above dayCount",
         PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(2, 1).programme(1, 0, 0, "x").bytes()},
        {"day number 41", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(41, 1).programme(1, 0, 0, "x").bytes()},
        {"hour 24", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(1, 1).programme(24, 0, 0, "x").bytes()},
        {"minute 60", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(1, 1).programme(1, 60, 0, "x").bytes()},
        {"negative hour", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(1, 1).programme(0xFF, 0, 0, "x").bytes()},
        {"programme before any day", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).programme(1, 0, 0, "x").bytes()},
        {"programme count past the end", PayloadBytes().byte(1).raw("01.01.26").byte(0).word(500).day(1, 1).programme(1, 0, 0, "x").bytes()},
        {"channel count past the end", PayloadBytes().byte(0).byte(200).byte(1).byte(1).text("a").bytes()},
        {"text without its zero", PayloadBytes().byte(0).byte(1).byte(1).byte(1).raw("abc").bytes()},
        {"not a date", PayloadBytes().byte(1).raw("aa.bb.cc").byte(0).word(0).bytes()},
        {"month 13", PayloadBytes().byte(1).raw("01.13.26").byte(0).word(0).bytes()},
        {"programme text over 64 KB",
         PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(1, 1)
             .programme(1, 0, 0, QByteArray(int(PayloadReader::kMaxTextBytes) + 1, 'x').constData()).bytes()},
        {"channel name over 64 KB",
         PayloadBytes().byte(0).byte(1).byte(1).byte(1).text(QByteArray(int(PayloadReader::kMaxTextBytes) + 1, 'x').constData())
             .word(0).bytes()},
    };
    // Adds every prefix of the sound payload, from empty up to one byte short.
    for (int cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut", good.left(cut)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        messages_.shown = {};
        put(c.payload);
        TvData tv;
        bool loaded = loadTvData(tv);
        if (c.payload.isEmpty()) {
            EXPECT_FALSE(loaded);  // a payload of 0 bytes is a damaged container
            continue;
        }
        EXPECT_FALSE(loaded);
        // A failure leaves all three tables empty rather than partly filled.
        EXPECT_EQ(messages_.shown.text, QStringLiteral("Файл с данными поврежден. Обновите базу!"));
        EXPECT_EQ(messages_.shown.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(tv.programmeCount(), 0);
        EXPECT_EQ(tv.channelCount(), 0);
        EXPECT_EQ(tv.dayCount, 0);
    }
}

// A payload past the size whose CRC is checked beside the parse, and a small
// one, each with its stored CRC wrong or its last record damaged: a wrong
// CRC alone leaves the complete data loading, whatever the file's size; a
// damaged record gives the one damaged message.
TEST_F(TvLoad, AStoredCrcIsJudgedTheSameForLargeAndSmallFiles)
{
    // One day and one channel, with programmes spread over 24 hours; only the last takes
    // lastMinute, so 60 damages the last record alone, and 40 texts of 40000 bytes take the
    // payload past 1 MB.
    auto payload = [](int programmes, int textBytes, int lastMinute) {
        PayloadBytes p;
        p.byte(1).raw("14/12/26").byte(1).byte(1).byte(1).text("One").word(programmes).day(1, 1);
        const QByteArray text(textBytes, 'x');
        for (int i = 0; i < programmes; ++i)
            p.programme(i * 24 / programmes, i + 1 == programmes ? lastMinute : 0, 0, text.constData());
        return p.bytes();
    };
    struct Case {
        const char* description;
        QByteArray payload;
        bool wrongCrc;
        bool loads;
    };
    const Case cases[] = {
        {"large, wrong CRC", payload(40, 40000, 0), true, true},
        {"small, wrong CRC", payload(40, 40, 0), true, true},
        {"large, damaged record", payload(40, 40000, 60), false, false},
        {"large, damaged record and wrong CRC", payload(40, 40000, 60), true, false},
        {"large, sound", payload(40, 40000, 0), false, true},
    };
    ASSERT_GT(cases[0].payload.size(), 1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        messages_.shown = {};
        QByteArray file = packContainer(c.payload);
        if (c.wrongCrc)
            file[file.size() - 8] = static_cast<char>(file[file.size() - 8] ^ 0x01);
        writeWholeFile(home_.file(QStringLiteral("chanels.dat")), file);
        TvData tv;
        EXPECT_EQ(loadTvData(tv), c.loads);
        EXPECT_EQ(tv.programmeCount(), c.loads ? 40 : 0);
        EXPECT_EQ(messages_.shown.count, c.loads ? 0 : 1);
        if (c.loads) {
            // Checking the last text shows that the whole payload was parsed.
            EXPECT_EQ(std::u16string(tv.textOf(tv.programmes.back()), 3), u"xxx");
        }
    }
}

TEST_F(TvLoad, AProgrammeTextOfTheLongestLengthLoads)
{
    const QByteArray longest(int(PayloadReader::kMaxTextBytes), 'x');
    put(PayloadBytes().byte(1).raw("01.01.26").byte(0).word(1).day(1, 1).programme(1, 0, 0, longest.constData()).bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    ASSERT_EQ(tv.programmeCount(), 1);
    EXPECT_EQ(tv.programmes[0].textLength, longest.size());
}

// A FIFO would hang the open (no writer) and a folder is no file: both are
// refused at once with the damaged-data message.
TEST_F(TvLoad, NonRegularFileIsRefusedWithoutWaiting)
{
    const QString path = home_.file(QStringLiteral("chanels.dat"));
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        messages_.shown = {};
        QFile::remove(path);
        // Whatever the previous round left, file or folder, is removed first; the call that
        // doesn't apply simply fails.
        QDir().rmdir(path);
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        TvData tv;
        EXPECT_FALSE(loadTvData(tv));
        EXPECT_EQ(messages_.shown.text, QStringLiteral("Файл с данными поврежден. Обновите базу!"));
        EXPECT_EQ(messages_.shown.count, 1);
    }
    QFile::remove(path);
}

TEST_F(TvLoad, RandomlyFlippedPayloadsNeverCrash)
{
    const QByteArray good = otherWriterPayload().bytes();
    QRandomGenerator random(99);
    LogoModule logos;
    IndexedRows strip;
    std::uint32_t size = 0;
    // The real strip and logo count let flipped logo bytes reach the logo lookup too.
    const unsigned char* bmp = logos.resource(kLogoStripResource, size);
    ASSERT_TRUE(readIndexedBitmap(bmp, size, strip));
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        int flips = 1 + static_cast<int>(random.bounded(4));
        for (int f = 0; f < flips; ++f)
            bad[random.bounded(static_cast<int>(bad.size()))] = static_cast<char>(random.bounded(256));
        TvData tv;
        if (parseTvPayload(tv, reinterpret_cast<const unsigned char*>(bad.constData()),
                           static_cast<unsigned>(bad.size()), &strip, logos.logoCount)) {
            // Only accepted payloads are checked: at most 40 days, and every channel either in
            // range or kNoChannel.
            ASSERT_LE(tv.dayCount, 40);
            for (const Programme& p : tv.programmes)
                ASSERT_TRUE(p.channel == kNoChannel || p.channel < tv.channelCount());
        }
    }
}

// Every answer of the per-channel index for the windows of each day at each
// quarter hour: first and following programmes of each channel, the next
// programme of each programme and each programme's rank.
std::vector<long> indexAnswers(TvData& tv)
{
    // A null answer becomes -1, so a missing programme differs from every position.
    auto position = [&tv](const Programme* p) { return p ? static_cast<long>(p - tv.programmes.data()) : -1L; };
    std::vector<long> answers;
    for (int day = 1; day <= tv.dayCount; ++day) {
        for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
            tv.setQueryWindow(day, minutes);
            for (int c = 0; c < tv.channelCount(); ++c) {
                for (Programme* p = tv.firstProgramme(c); p; p = tv.nextInWindow())
                    answers.push_back(position(p));
                // -2 marks the end of each channel, so an answer moved to another channel changes
                // the sequence.
                answers.push_back(-2);
            }
        }
    }
    for (const Programme& p : tv.programmes) {
        answers.push_back(position(tv.nextProgramme(p)));
        answers.push_back(p.rankInChannel);
    }
    return answers;
}

// The loader builds the index from the blocks it reads; it must answer as
// the index built from the finished table does, whatever the blocks' order:
// a channel's blocks apart, out of order, going back within one, repeated,
// and programmes of no channel.
TEST_F(TvLoad, TheIndexBuiltWhileReadingAnswersAsTheTableIndexDoes)
{
    PayloadBytes mixed;
    mixed.byte(2).raw("14.12.26").raw("15.12.26");
    // Channel ids 1, 2 and 3, all with logo 0; channel 99 below doesn't exist, and day(2, 1)
    // appears twice with nothing between.
    mixed.byte(3).byte(1).byte(0).text("A").byte(2).byte(0).text("B").byte(3).byte(0).text("C");
    // Fourteen programmes follow in all.
    mixed.word(14);
    mixed.day(1, 1).programme(6, 0, 0, "a1").programme(9, 30, 0, "a2");
    mixed.day(1, 2).programme(7, 0, 0, "b1").programme(5, 0, 0, "b0 going back");
    mixed.day(1, 1).programme(8, 0, 0, "a between").programme(22, 0, 0, "a3");
    mixed.day(1, 99).programme(10, 0, 0, "no channel");
    mixed.day(2, 3).programme(1, 0, 0, "c1").programme(1, 0, 0, "c1 again");
    mixed.day(1, 3).programme(23, 0, 0, "c of the day before, later in the file");
    mixed.day(2, 1).day(2, 1).programme(4, 0, 0, "a next day").programme(6, 0, 0, "a4");
    mixed.day(2, 2).programme(0, 0, 0, "b2").programme(20, 0, 0, "b3");

    std::vector<QByteArray> payloads = {mixed.bytes(), otherWriterPayload().bytes()};
    // Writer-made listings of random blocks, some in order and some not.
    QRandomGenerator random(36);
    for (int round = 0; round < 20; ++round) {
        TvSource source;
        source.days = {QDate(2026, 12, 14), QDate(2026, 12, 15), QDate(2026, 12, 16)};
        // Channel ids 3, 6, 9, 12 and 15; blocks pick ids up to 18, so id 18 gives programmes of
        // no channel.
        for (int c = 1; c <= 5; ++c)
            source.channels.append({c * 3, c, QStringLiteral("K%1").arg(c)});
        for (int b = 0; b < 12; ++b) {
            TvSourceBlock block{1 + static_cast<int>(random.bounded(3)), 3 * (1 + static_cast<int>(random.bounded(6))), {}};
            const bool ordered = random.bounded(2) == 0;
            int minute = static_cast<int>(random.bounded(120));
            // Up to five items per block: an ordered block moves on by 1 to 200 minutes each time,
            // any other jumps anywhere in the day, and the loop stops past 23:59.
            for (int i = static_cast<int>(random.bounded(6)); i > 0 && minute < 1440; --i) {
                block.items.append({minute / 60, minute % 60, 0, QStringLiteral("p")});
                minute = ordered ? minute + 1 + static_cast<int>(random.bounded(200)) : static_cast<int>(random.bounded(1440));
            }
            source.blocks.append(block);
        }
        QByteArray payload;
        ASSERT_TRUE(buildTvPayload(source, payload, nullptr));
        payloads.push_back(payload);
    }

    for (std::size_t i = 0; i < payloads.size(); ++i) {
        TvData tv;
        // nullptr and 0 mean no logo strip, so only the tables and the index are built.
        ASSERT_TRUE(parseTvPayload(tv, reinterpret_cast<const unsigned char*>(payloads[i].constData()),
                                   static_cast<unsigned>(payloads[i].size()), nullptr, 0))
            << "payload " << i;
        const std::vector<long> whileReading = indexAnswers(tv);
        // Rebuilt from the finished table, the index must give the same answers.
        tv.indexProgrammes();
        EXPECT_EQ(whileReading, indexAnswers(tv)) << "payload " << i;
    }
}

// Records how often the scan runs and how many programmes it saw on the last run.
class CountingSource : public ReminderSource {
public:
    void scanReminders(TvData& tv) override
    {
        ++scans;
        seenProgrammes = tv.programmeCount();
    }
    int scans = 0;
    int seenProgrammes = -1;
};

TEST_F(TvLoad, ReminderScanRunsAfterASuccessfulLoadOnly)
{
    CountingSource source;
    // setReminderSource is process-wide, so the test clears it again at the end.
    setReminderSource(&source);
    TvData failed;
    // There is no chanels.dat yet, so the load fails and the scan must not run.
    loadTvData(failed);
    EXPECT_EQ(source.scans, 0);
    put(otherWriterPayload().bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv));
    EXPECT_EQ(source.scans, 1);
    EXPECT_EQ(source.seenProgrammes, 6);
    setReminderSource(nullptr);
}

}  // namespace

namespace {

TEST_F(TvLoad, TextsConvertedInAnyOrderKeepTheirOwnUnits)
{
    // Texts convert when first asked for and pack one after another: many
    // texts of lengths around the converter's chunk, asked for out of order,
    // must each come out whole and ended, the later ones overwriting nothing.
    PayloadBytes p;
    p.byte(1).raw("15.12.26").byte(1).byte(1).byte(0).text(kFirst);
    const int count = 600;
    p.word(count).day(1, 1);
    std::vector<std::u16string> wanted;
    // Text i has i % 40 Cyrillic bytes followed by its number, so lengths cycle across any chunk
    // size and every text differs; i = 45 gives bytes 0xED to 0xF1, then 45.
    for (int i = 0; i < count; ++i) {
        std::string bytes;
        for (int k = 0; k < i % 40; ++k)
            bytes += static_cast<char>(0xC0 + (i + k) % 64);  // А..я
        bytes += std::to_string(i);
        // Hours 0 to 9 and minutes 0 to 59 give each of the 600 programmes a start of its own.
        p.programme(i / 60 % 24, i % 60, 0, bytes.c_str());
        std::u16string units;
        for (unsigned char b : bytes)
            units += cp1251Table()[b];
        wanted.push_back(units);
    }
    put(p.bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv, kTvDataFileName, TvLogos::None));
    ASSERT_EQ(tv.programmeCount(), count);
    // First every seventh text back from the last, then all of them downward, so texts convert in
    // an order unrelated to their place.
    for (int step : {7, 1}) {
        for (int i = count - 1; i >= 0; i -= step)
            tv.textOf(tv.programmes[i]);
    }
    for (int i = 0; i < count; ++i) {
        const char16_t* t = tv.textOf(tv.programmes[i]);
        ASSERT_EQ(text(t, tv.programmes[i].textLength), wanted[i]) << i;
        // Each converted text ends with a zero unit right after its length.
        ASSERT_EQ(t[tv.programmes[i].textLength], 0) << i;
    }
    EXPECT_EQ(text(tv.channels[0].name, tv.channels[0].nameLength), u"Первый");
}

TEST_F(TvLoad, ATitleEndsAtItsZeroWhateverItsLength)
{
    // A title's end is looked for many bytes at a time: lengths across and
    // around each width looked at, one after another, each end where it is.
    PayloadBytes p;
    p.byte(1).raw("15.12.26").byte(1).byte(1).byte(0).text(kFirst);
    const int count = 400;
    p.word(count).day(1, 1);
    for (int i = 0; i < count; ++i) {
        // Title i is i copies of one letter, so each length from 0 to 399 appears once.
        const std::string title(static_cast<std::size_t>(i), static_cast<char>('A' + i % 26));
        p.programme(i / 60 % 24, i % 60, 0, title.c_str());
    }
    put(p.bytes());
    TvData tv;
    ASSERT_TRUE(loadTvData(tv, kTvDataFileName, TvLogos::None));
    ASSERT_EQ(tv.programmeCount(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(tv.programmes[i].textLength, i);
        ASSERT_EQ(text(tv.textOf(tv.programmes[i]), i),
                  std::u16string(static_cast<std::size_t>(i), static_cast<char16_t>(u'A' + i % 26)));
    }
}

TEST(Cp1251Text, ConvertsAsTheTableDoesAtEveryPlaceAndLengthAndWritesNoFurther)
{
    // Every byte value at every offset of a sixteen-byte block and texts of
    // lengths around the block size. Texts convert lazily next to each other
    // in one pool, so a unit past the length must stay as it was.
    const char16_t* table = cp1251Table();
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 600; ++i)
        bytes.push_back(static_cast<std::uint8_t>(1 + (i * 37 + i / 7) % 255));
    // Starts 0 to 19 shift the text across every alignment of a sixteen-byte block.
    for (int start = 0; start < 20; ++start) {
        for (int length : {0, 1, 15, 16, 17, 31, 32, 33, 255, 500}) {
            // Twenty spare units filled with '#' catch any write past the length.
            std::vector<char16_t> out(static_cast<size_t>(length) + 20, u'#');
            convertCp1251(bytes.data() + start, static_cast<size_t>(length), out.data());
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(out[i], table[bytes[start + i]]) << start << ' ' << length << ' ' << i;
            for (size_t i = static_cast<size_t>(length); i < out.size(); ++i)
                ASSERT_EQ(out[i], u'#') << start << ' ' << length << ' ' << i;
        }
    }
}

}  // namespace
