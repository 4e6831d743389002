// orbpack xmltv and jtv driven as a user runs them, checked through orbpack
// dump (what the program loads).
#include "jtvzip.h"
#include "testsupport.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Programmes per "channel name|YYYY-MM-DD" of a dump, and its day and
// channel lines.
struct Dumped {
    QStringList days;
    QStringList channels;  // "logo name"
    QMap<QString, int> perChannelDay;
    int programmes = 0;
};

// Fields are tab-separated. Day lines give the date in the third field, and channel lines give the
// logo and name in the third and fourth. Every other line counts as a programme: its second field
// indexes the channel names seen so far, and its third starts with the date.
Dumped parseDump(const QByteArray& out)
{
    Dumped d;
    QStringList names;
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList f = line.split(u'\t');
        if (f[0] == "day"_L1) {
            d.days << f[2];
        } else if (f[0] == "channel"_L1) {
            d.channels << f[2] + u' ' + f[3];
            names << f[3];
        } else {
            ++d.programmes;
            // A line "programme\t1\t2026-03-29 12:00\t..." after the channel lines for Первый
            // канал and Культура adds one to "Культура|2026-03-29".
            ++d.perChannelDay[names.value(f[1].toInt(), u"?"_s) + u'|' + f[2].left(10)];
        }
    }
    return d;
}

class Import : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home_.file(name); }

    // Every dump must succeed; the run is returned so that callers can read its output.
    ToolRun dump(const QString& path)
    {
        ToolRun r = orbpack({u"dump"_s, path});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r;
    }

    ScratchHome home_;
};

const char kListing[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv generator-info-name="test">
  <channel id="one.ru">
    <display-name lang="en">Channel One</display-name>
    <display-name lang="ru">Первый канал</display-name>
    <icon src="http://example.com/1.png"/>
  </channel>
  <channel id="kult"><display-name>Культура</display-name></channel>
  <channel id="empty"><display-name>Пустой</display-name></channel>
  <programme start="20260329013000 +0000" stop="20260329023000 +0000" channel="one.ru">
    <desc lang="ru">Описание.</desc>
    <category lang="ru">Сериал</category>
    <title lang="ru">Сериал</title>
    <sub-title>Серия 5</sub-title>
  </programme>
  <programme start="20260328230000 +0000" channel="one.ru">
    <title>Новости</title>
    <desc>Итоги
          дня.</desc>
    <credits><actor>Иванов</actor></credits>
  </programme>
  <programme start="20260329033000 +0300" channel="one.ru"><title>&amp;#34;Время&amp;#34;</title></programme>
  <programme start="20260328225900" channel="one.ru"><title>Поздние новости</title></programme>
  <programme start="20260329120000 +0200" channel="kult">
    <title>Х/ф «Весна»</title><sub-title>Фильм-спектакль</sub-title><category lang="en">Drama</category>
  </programme>
  <programme start="20260329160000 UTC" channel="kult">
    <title>Смешарики</title><category>Сериал</category><category>мультфильмы</category>
  </programme>
  <programme start="yesterday" channel="kult"><title>Без времени</title></programme>
  <programme start="20260329180000 +0000" channel="x"><title>Ειδήσεις 😀 café</title></programme>
</tv>
)";

TEST_F(Import, XmltvBecomesTheListingTheProgramShows)
{
    writeWholeFile(file(u"tv.xml"_s), kListing);
    // Starts without a zone or in UTC are read as UTC and shown in Europe/Berlin, where summer
    // time begins at 01:00 UTC on 2026-03-29. So 22:59 UTC is 23:59 on the 28th, 23:00 UTC is
    // 00:00, 033000 +0300 (00:30 UTC) is 01:30, and 01:30 UTC is 03:30.
    ToolRun r = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"chanels.dat"_s), u"--tz"_s, u"Europe/Berlin"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Programmes come out sorted by start within a channel, whatever their order in the file.
    // Channel x, which has programmes but no <channel> element, takes its id as its name, and the
    // doubly escaped &amp;#34; ends as a plain quote.
    EXPECT_EQ(QString::fromUtf8(dump(file(u"chanels.dat"_s)).out),
              u"day\t1\t2026-03-28\n"
              "day\t2\t2026-03-29\n"
              "channel\t0\t0\tПервый канал\n"
              "channel\t1\t3\tКультура\n"
              "channel\t2\t15\tПустой\n"
              "channel\t3\t15\tx\n"
              "programme\t0\t2026-03-28 23:59\t0\tПоздние новости\n"
              "programme\t0\t2026-03-29 00:00\t0\tНовости. Итоги дня.\n"
              "programme\t0\t2026-03-29 01:30\t0\t\"Время\"\n"
              "programme\t0\t2026-03-29 03:30\t4\tСериал. Серия 5. Описание.\n"
              "programme\t1\t2026-03-29 12:00\t1\t«Весна». Фильм-спектакль\n"
              "programme\t1\t2026-03-29 18:00\t3\tСмешарики\n"
              "programme\t3\t2026-03-29 20:00\t0\t???????? ? cafe\n"_s);
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.contains(u"left out 1 programme(s) without a start or channel that can be read (first at line 31)"_s))
        << r.err.constData();
    EXPECT_TRUE(err.contains(u"channel(s) x have programmes but no <channel> element"_s)) << r.err.constData();
    // The eight Greek letters and the emoji make the 9 question marks, while é gets a near
    // equivalent.
    EXPECT_TRUE(err.contains(u"characters that code page 1251 lacks: 1 written as near equivalents (é as \"e\"); "
                             "9 written as \"?\""_s))
        << r.err.constData();
    EXPECT_TRUE(r.out.contains("2 days, 4 channels, 7 programmes")) << r.out.constData();
}

TEST_F(Import, MarkupInsideATextKeepsItsWords)
{
    // 32 levels inside a title are read through; a comment says nothing.
    QByteArray title = "Но<b>вос<i><![CDATA[ти]]></i></b><!-- x -->";
    // Only the text parts Но, вос, ти and " дня" are expected to survive: CDATA is read as text
    // and the comment adds nothing.
    title += QByteArray("<s>").repeated(29) + " дня" + QByteArray("</s>").repeated(29);
    writeWholeFile(file(u"tv.xml"_s), "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
                                      "<programme start=\"20260329120000 +0000\" channel=\"a\"><title>"
                                          + title + "</title></programme></tv>");
    ToolRun r = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"chanels.dat"_s), u"--tz"_s, u"UTC"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // endsWith checks the last line of the dump, here the only programme line.
    EXPECT_TRUE(dump(file(u"chanels.dat"_s)).out.endsWith("\tНовости дня\n"));
}

TEST_F(Import, XmltvTimesFollowTheZoneAndDaysAskedFor)
{
    writeWholeFile(file(u"tv.xml"_s), kListing);
    // At UTC+3 every programme of kListing falls on 2026-03-29, so the dump starts with a single
    // day, and 22:59 UTC becomes 01:59.
    ToolRun moscow = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"msk.dat"_s), u"--tz"_s, u"Europe/Moscow"_s});
    ASSERT_EQ(moscow.exitCode, 0) << moscow.err.constData();
    const QString dumped = QString::fromUtf8(dump(file(u"msk.dat"_s)).out);
    EXPECT_TRUE(dumped.startsWith(u"day\t1\t2026-03-29\nchannel"_s)) << dumped.toStdString();
    EXPECT_TRUE(dumped.contains(u"programme\t0\t2026-03-29 01:59\t0\tПоздние новости\n"
                                "programme\t0\t2026-03-29 02:00\t0\tНовости. Итоги дня.\n"
                                "programme\t0\t2026-03-29 03:30\t0\t\"Время\"\n"
                                "programme\t0\t2026-03-29 04:30\t4\t"_s))
        << dumped.toStdString();

    // Asking for 2026-03-29 alone leaves out the 23:59 programme of the 28th, so 6 of the 7
    // remain.
    ToolRun day = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"day.dat"_s), u"--tz"_s, u"Europe/Berlin"_s,
                           u"--from"_s, u"2026-03-29"_s, u"--days"_s, u"1"_s});
    ASSERT_EQ(day.exitCode, 0) << day.err.constData();
    EXPECT_TRUE(day.err.contains("1 programme outside the days asked for (2026-03-29) not imported")) << day.err.constData();
    Dumped d = parseDump(dump(file(u"day.dat"_s)).out);
    EXPECT_EQ(d.days, QStringList{u"2026-03-29"_s});
    EXPECT_EQ(d.programmes, 6);

    // Exit code 2 is expected for an unknown zone, a date not in YYYY-MM-DD form, 41 days, and
    // --tz given to jtv, and none of these may create o.dat.
    EXPECT_EQ(orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"o.dat"_s), u"--tz"_s, u"Mars/Olympus"_s}).exitCode, 2);
    EXPECT_EQ(orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"o.dat"_s), u"--from"_s, u"29.03.2026"_s}).exitCode, 2);
    EXPECT_EQ(orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"o.dat"_s), u"--days"_s, u"41"_s}).exitCode, 2);
    EXPECT_EQ(orbpack({u"jtv"_s, file(u"a.zip"_s), file(u"o.dat"_s), u"--tz"_s, u"UTC"_s}).exitCode, 2);
    EXPECT_FALSE(QFile::exists(file(u"o.dat"_s)));
}

TEST_F(Import, LogosComeFromTheMapTheUserEdits)
{
    writeWholeFile(file(u"tv.xml"_s), kListing);
    // The expected logos show that names are matched without regard to case (пустой to Пустой, X
    // to x), and that every channel the map does not name gets 15 here.
    writeWholeFile(file(u"logos.txt"_s), "пустой = 42\nX = 99\n");
    ToolRun r = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"tv.dat"_s), u"--logos"_s, file(u"logos.txt"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    Dumped d = parseDump(dump(file(u"tv.dat"_s)).out);
    EXPECT_EQ(d.channels, (QStringList{u"15 Первый канал"_s, u"15 Культура"_s, u"42 Пустой"_s, u"99 x"_s}));

    // A line without "=" is reported by file and line, with exit code 1 and no output written.
    writeWholeFile(file(u"bad.txt"_s), "Пустой 42\n");
    ToolRun bad = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"bad.dat"_s), u"--logos"_s, file(u"bad.txt"_s)});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("bad.txt:1:")) << bad.err.constData();
    EXPECT_FALSE(QFile::exists(file(u"bad.dat"_s)));
}

// An XMLTV file of `channels` channels over `days` days from 2026-01-01,
// `perDay` programmes a channel and day; channels from `emptyFrom` on have
// none.
QByteArray generatedListing(int channels, int days, int perDay, int emptyFrom)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<tv>\n";
    for (int c = 0; c < channels; ++c)
        xml += "<channel id=\"c" + QByteArray::number(c) + "\"><display-name>Канал " + QByteArray::number(c + 1)
            + "</display-name></channel>\n";
    for (int d = 0; d < days; ++d) {
        QByteArray date = QDate(2026, 1, 1).addDays(d).toString(u"yyyyMMdd"_s).toLatin1();
        // Only channels below emptyFrom get programmes; the rest appear as channel elements alone.
        for (int c = 0; c < emptyFrom; ++c)
            for (int p = 0; p < perDay; ++p)
                xml += "<programme start=\"" + date + QString::asprintf("%02d%02d00", p * 1439 / perDay / 60, p * 1439 / perDay % 60).toLatin1()
                    + " +0000\" channel=\"c" + QByteArray::number(c) + "\"><title>П</title></programme>\n";
    }
    return xml + "</tv>\n";
}

TEST_F(Import, TheLayoutsLimitsLeaveOutWholeDaysOrChannelsAndSaySo)
{
    struct Case {
        const char* what;
        int channels, days, perDay, emptyFrom;
        int keptDays, keptChannels, keptProgrammes;
        const char* message;
    };
    // The kept counts follow limits of 40 days, 255 channels and 65,535 programmes. 2 channels × 3
    // a day × 40 days is 240, and 255 channels × 2 is 510. 200 channels × 164 is 32,800 a day, and
    // two such days, 65,600, pass the limit, so the second day goes. 2026-02-10 is the 41st day
    // counted from 2026-01-01.
    const Case cases[] = {
        {"41 days", 2, 41, 3, 2, 40, 2, 240,
         "left out 1 day (2026-02-10, 6 programmes): a listing holds at most 40 days"},
        {"257 channels, one without programmes", 257, 1, 2, 256, 1, 255, 510,
         "left out 1 channel without programmes (Канал 257): a listing holds at most 255 channels"},
        {"258 channels with programmes", 258, 1, 2, 258, 1, 255, 510,
         "left out the last 3 channels of the file (Канал 256, Канал 257, Канал 258; 6 programmes): a listing "
         "holds at most 255 channels"},
        {"65,600 programmes", 200, 2, 164, 200, 1, 200, 32800,
         "left out 1 day (2026-01-02, 32800 programmes): a listing holds at most 65,535 programmes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(file(u"big.xml"_s), generatedListing(c.channels, c.days, c.perDay, c.emptyFrom));
        ToolRun r = orbpack({u"xmltv"_s, file(u"big.xml"_s), file(u"big.dat"_s), u"--tz"_s, u"UTC"_s});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.message))) << r.err.constData();
        Dumped d = parseDump(dump(file(u"big.dat"_s)).out);
        EXPECT_EQ(d.days.size(), c.keptDays);
        EXPECT_EQ(d.channels.size(), c.keptChannels);
        EXPECT_EQ(d.programmes, c.keptProgrammes);
        // Removing the output keeps a later case from dumping a file left by an earlier one.
        QFile::remove(file(u"big.dat"_s));
    }
}

// A deflated zip archive of the entries; names are written as given
// (bytes), with the UTF-8 flag when asked.
bool writeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries, bool utf8Names = false)
{
    return writeJtvZip(path, entries, utf8Names, true);
}

QByteArray cp866(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        char16_t u = c.unicode();
        // Only U+0410–U+043F and U+0440–U+044F are moved, to 0x80 + offset and 0xE0 + offset, so
        // U+0410 becomes 0x80 and U+0440 becomes 0xE0. Every other code unit is cut to its low
        // byte, which lets ASCII such as ".ndx" through as it is.
        out += static_cast<char>(u >= 0x410 && u < 0x440 ? 0x80 + (u - 0x410) : u >= 0x440 && u < 0x450 ? 0xE0 + (u - 0x440) : u);
    }
    return out;
}

QDateTime at(int day, int hour, int minute)
{
    // A local date and time in August 2015, the month the JTV fixtures here use.
    return QDateTime(QDate(2015, 8, day), QTime(hour, minute));
}

TEST_F(Import, JtvArchiveBecomesTheListing)
{
    auto first = jtvFiles({{at(24, 6, 0), "\xcd\xee\xe2\xee\xf1\xf2\xe8"},       // Новости
                           {at(24, 23, 50), "\xd5/\xf4 \xc2\xe5\xf1\xed\xe0"},    // Х/ф Весна
                           {at(24, 21, 0), "\xd2/\xf1 \xd3\xeb\xe8\xf6\xfb"},     // Т/с Улицы, out of order
                           {at(25, 0, 15), "\xcc/\xf1  \xd1\xec\xe5\xf8\xe0\xf0\xe8\xea\xe8"}});  // М/с Смешарики
    auto music = jtvFiles({{at(25, 5, 52), "Hot music."}});
    // The archive mixes the listing entries with a readme, an upper-case .NDX paired with a
    // lower-case .pdt, and Lonely.ndx, which has no .pdt.
    ASSERT_TRUE(writeZip(file(u"tv.zip"_s), {{cp866(u"Первый.ndx"_s), first.first},
                                             {"readme.txt", "hello"},
                                             {"1HD.NDX", music.first},
                                             {cp866(u"Первый.pdt"_s), first.second},
                                             {"1HD.pdt", music.second},
                                             {"Lonely.ndx", music.first}}));
    ToolRun r = orbpack({u"jtv"_s, file(u"tv.zip"_s), file(u"chanels.dat"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The expected dump shows the index order undone (21:00 before 23:50), the Х/ф, Т/с and М/с
    // prefixes dropped with their spaces, and the cp866 name read back as Первый.
    EXPECT_EQ(QString::fromUtf8(dump(file(u"chanels.dat"_s)).out),
              u"day\t1\t2015-08-24\n"
              "day\t2\t2015-08-25\n"
              "channel\t0\t0\tПервый\n"
              "channel\t1\t15\t1HD\n"
              "programme\t0\t2015-08-24 06:00\t0\tНовости\n"
              "programme\t0\t2015-08-24 21:00\t4\tУлицы\n"
              "programme\t0\t2015-08-24 23:50\t1\tВесна\n"
              "programme\t0\t2015-08-25 00:15\t3\tСмешарики\n"
              "programme\t1\t2015-08-25 05:52\t0\tHot music.\n"_s);
    // Lonely.ndx reuses the music index but has no .pdt, so its channel is left out with a message
    // while the import still succeeds.
    EXPECT_TRUE(r.err.contains("left out 1 channel(s) with half their files: Lonely.ndx without Lonely.pdt"))
        << r.err.constData();
    EXPECT_TRUE(r.err.contains("1 file(s) that are not .ndx or .pdt passed over")) << r.err.constData();

    // With the UTF-8 flag set, the channel name is the entry name without its folder and
    // extension.
    ASSERT_TRUE(writeZip(file(u"utf8.zip"_s), {{u"Канал/Россия 1.ndx"_s.toUtf8(), music.first},
                                               {u"Канал/Россия 1.pdt"_s.toUtf8(), music.second}},
                         true));
    ASSERT_EQ(orbpack({u"jtv"_s, file(u"utf8.zip"_s), file(u"utf8.dat"_s)}).exitCode, 0);
    EXPECT_EQ(parseDump(dump(file(u"utf8.dat"_s)).out).channels, QStringList{u"1 Россия 1"_s});
}

TEST_F(Import, BadInputEndsWithAMessageAndLeavesNoOutput)
{
    auto music = jtvFiles({{at(25, 5, 52), "Hot music."}, {at(25, 6, 52), "POP music."}});
    ASSERT_TRUE(writeZip(file(u"good.zip"_s), {{"1HD.ndx", music.first}, {"1HD.pdt", music.second}}));
    const QByteArray good = readWholeFile(file(u"good.zip"_s));
    QByteArray pastEnd = music.first;
    pastEnd[2 + 12 + 10] = static_cast<char>(0xF0);
    ASSERT_TRUE(writeZip(file(u"pastend.zip"_s), {{"1HD.ndx", pastEnd}, {"1HD.pdt", music.second}}));
    ASSERT_TRUE(writeZip(file(u"short.zip"_s), {{"1HD.ndx", music.first.left(20)}, {"1HD.pdt", music.second}}));
    ASSERT_TRUE(writeZip(file(u"nopdt.zip"_s), {{"1HD.ndx", music.first}, {"1HD.pdt", "Hot music."}}));
    ASSERT_TRUE(writeZip(file(u"none.zip"_s), {{"readme.txt", "hello"}}));
    QByteArray wrongCrc = good;
    wrongCrc[wrongCrc.indexOf("1HD.pdt") + 7 + 3] ^= 0x01;  // first byte of the deflated .pdt
    // 65,535 programmes, each pointing at one title of 65,000 bytes: an
    // archive of 2 KB that asked for 8 GB.
    QByteArray oneTitle = "JTV ";
    // The title length is stored low byte first: 65000 is 0xFDE8, so 0xE8 and then 0xFD follow
    // "JTV ".
    oneTitle += static_cast<char>(65000 & 0xFF);
    oneTitle += static_cast<char>(65000 >> 8);
    oneTitle += QByteArray(65000, 'a');
    QByteArray allAtOne("\xff\xff", 2);
    for (int i = 0; i < 65535; ++i)
        allAtOne += QByteArray("\0\0\0\0\0\0\0\0\0\x01\x04\0", 12);
    ASSERT_TRUE(writeZip(file(u"bomb.zip"_s), {{"1HD.ndx", allAtOne}, {"1HD.pdt", oneTitle}}));
    // Both archives are asserted to be small, so the limits below are reached by what the entries
    // unpack to, not by the archive's size.
    ASSERT_LT(readWholeFile(file(u"bomb.zip"_s)).size(), 4096);
    // 33 channels of 2 MB each: 66 MB from an archive of 70 KB.
    QList<QPair<QByteArray, QByteArray>> zeros;
    for (int c = 0; c < 33; ++c)
        zeros.append({QByteArray::number(c) + ".ndx", QByteArray(2 * 1024 * 1024, '\0')});
    // 33 × 2 MiB is 66 MiB, over the 64 MB named in the expected message, while the zeros deflate
    // to under 100 KiB.
    ASSERT_TRUE(writeZip(file(u"zeros.zip"_s), zeros));
    ASSERT_LT(readWholeFile(file(u"zeros.zip"_s)).size(), 100 * 1024);

    // 100,000 elements nested in a title, which overflowed the stack of a
    // recursive text reader, and one element of 300,000 attributes, whose
    // duplicate check ran for minutes.
    const QByteArray deep = "<tv><programme start=\"20260329013000 +0000\" channel=\"a\"><title>"
        + QByteArray("<b>").repeated(100000) + "x" + QByteArray("</b>").repeated(100000) + "</title></programme></tv>";
    QByteArray manyAttributes = "<tv><channel";
    for (int i = 0; i < 300000; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "=\"1\"";
    manyAttributes += "/></tv>";

    struct Case {
        const char* what;
        const char* command;
        QByteArray input;  // empty: the input file is not written
        const char* message;
    };
    // Each limit is tested with input far past it: 100,000 levels against 32, 300,000 attributes
    // against 64, and 20 MB of text against 1 MB.
    const Case cases[] = {
        {"elements nested 100,000 deep in a title", "xmltv", deep, "nested more than 32 deep inside <title>"},
        {"an element of 300,000 attributes", "xmltv", manyAttributes, "more than 64 attributes"},
        {"a text of 20 MB", "xmltv", "<tv>" + QByteArray(20 * 1024 * 1024, 'a') + "</tv>", "a text longer than 1 MB"},
        {"XML cut short", "xmltv", QByteArray(kListing).left(700), "is not well-formed XMLTV: line"},
        {"not XML at all", "xmltv", "\x89PNG\r\n\x1a\n", "is not well-formed XMLTV"},
        {"another XML document", "xmltv", "<?xml version=\"1.0\"?><html><body/></html>", "not <tv>: this is not XMLTV"},
        {"XML in a wrong encoding", "xmltv", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tv>\xff\xfe</tv>",
         "is not well-formed XMLTV"},
        {"missing XML file", "xmltv", {}, "can't read"},
        {"zip cut short", "jtv", good.left(good.size() / 2), "is not a zip archive, or it is damaged or cut short"},
        {"not a zip", "jtv", "PK\x03\x04 nothing", "is not a zip archive"},
        {"zip with a wrong checksum", "jtv", wrongCrc, "can't read 1HD.pdt"},
        {"index pointing past the titles", "jtv", readWholeFile(file(u"pastend.zip"_s)),
         "1HD.ndx points past the end of 1HD.pdt (programme 2)"},
        {"index shorter than its count", "jtv", readWholeFile(file(u"short.zip"_s)),
         "1HD.ndx is shorter than the programme count it gives"},
        {"titles without their header", "jtv", readWholeFile(file(u"nopdt.zip"_s)),
         "1HD.pdt does not start as a JTV title file"},
        {"zip without listings", "jtv", readWholeFile(file(u"none.zip"_s)), "holds no JTV listing"},
        {"every programme at one long title", "jtv", readWholeFile(file(u"bomb.zip"_s)),
         "1HD.ndx gives titles of more than 64 MB in all"},
        {"entries of zeros unpacking to 66 MB", "jtv", readWholeFile(file(u"zeros.zip"_s)),
         "its listings unpack to more than 64 MB"},
        {"missing zip", "jtv", {}, "can't read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = file(u"input"_s), out = file(u"out.dat"_s), kept = file(u"kept.dat"_s);
        QFile::remove(in);
        // With the file removed above and not written for an empty input, the two "missing" cases
        // read a path that does not exist.
        if (!c.input.isEmpty())
            writeWholeFile(in, c.input);
        ToolRun r = orbpack({QString::fromLatin1(c.command), in, out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_FALSE(QFile::exists(out));

        writeWholeFile(kept, "old listing");
        // Run again over an existing file, the failure must keep the file's bytes and leave
        // nothing beside it; the *.dat* pattern would catch any name that extends kept.dat.
        orbpack({QString::fromLatin1(c.command), in, kept});
        EXPECT_EQ(readWholeFile(kept), QByteArray("old listing"));
        EXPECT_EQ(QDir(home_.path()).entryList({u"*.dat*"_s}, QDir::Files), QStringList{u"kept.dat"_s});
    }
}

// An import that yields no programme fails and leaves the old output as it
// was: an empty listing in its place would wipe the user's (and, behind a
// server, every subscriber's) listings.
TEST_F(Import, AnImportWithoutAProgrammeKeepsTheOldOutput)
{
    struct Case {
        const char* what;
        const char* command;
        QByteArray input;
        QStringList options;
        const char* message;
    };
    // Each input here parses but yields no programme, and the import must still end with exit 1,
    // like a bad input.
    const Case cases[] = {
        {"an empty XMLTV document", "xmltv", "<tv></tv>", {}, "holds no programme; "},
        {"channels without programmes", "xmltv",
         R"(<tv><channel id="a"><display-name>A</display-name></channel></tv>)", {}, "holds no programme in the days kept"},
        {"no programme in the days asked for", "xmltv", kListing, {u"--from"_s, u"2030-01-01"_s, u"--days"_s, u"1"_s},
         "holds no programme in the days kept"},
        {"no start that can be read", "xmltv",
         R"(<tv><programme start="soon" channel="a"><title>T</title></programme></tv>)", {}, "holds no programme"},
        {"a cinema feed without screenings", "cinema-json", R"({"msg": "ok", "data": []})", {}, "holds no screening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = file(u"input"_s), out = file(u"out.dat"_s), kept = file(u"kept.dat"_s);
        writeWholeFile(in, c.input);
        ToolRun r = orbpack(QStringList{QString::fromLatin1(c.command), in, out} + c.options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // The summary line that a successful import prints must not appear.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        EXPECT_FALSE(QFile::exists(out));

        writeWholeFile(kept, "old listing");
        EXPECT_EQ(orbpack(QStringList{QString::fromLatin1(c.command), in, kept} + c.options).exitCode, 1);
        EXPECT_EQ(readWholeFile(kept), QByteArray("old listing"));
        // Hidden files are listed here too, so a hidden temporary file next to kept.dat also fails
        // the check.
        EXPECT_EQ(QDir(home_.path()).entryList({u"*.dat*"_s}, QDir::Files | QDir::Hidden), QStringList{u"kept.dat"_s});
    }
}

// The feed mixes string and numeric cinema_id ("81" and 81 are one cinema), HHMM and HH:MM times,
// a null duration, one of 300 minutes, and a screening on 2026-12-15, before the --from date used
// below.
const char kFeed[] = R"({"msg": "ok", "data": [
  {"cinema_id": "8159488", "movie_id": "8368005", "date": "2026-12-17", "time": "1445", "cinema_name": "Ролан",
   "movie_name": "Страсти по Матвею", "movie_genres": [{"comedy": "комедия"}, {"romantic": "мелодрама"}],
   "movie_age": "16+", "movie_year": 2023, "movie_duration": 115, "movie_country": "Россия", "format": ["2D"]},
  {"cinema_id": 81, "movie_id": "8368005", "date": "2026-12-16", "time": "10:05", "cinema_name": "Аврора",
   "movie_name": "Страсти по Матвею", "movie_genres": [], "movie_year": 2023, "movie_duration": 115,
   "movie_country": "Россия"},
  {"cinema_id": "81", "movie_id": "77", "date": "2026-12-16", "time": "0930", "cinema_name": "Аврора",
   "movie_name": "Ёлки ½", "movie_genres": [{"comedy": "комедия"}], "movie_duration": null, "movie_year": 2010,
   "movie_country": "Россия"},
  {"cinema_id": "81", "movie_id": "77", "date": "2026-12-15", "time": "2100", "cinema_name": "Аврора",
   "movie_name": "Ёлки ½", "movie_duration": 300}
]})";

// Cinema dumps drop the days before today: the clock is pinned.
class CinemaImport : public Import {
protected:
    // ORBISCOPE_NOW pins today at 2026-12-15 08:00, so the last check's dump still shows the 21:00
    // screening of that day.
    void SetUp() override { qputenv("ORBISCOPE_NOW", "2026-12-15T08:00"); }
    void TearDown() override { qunsetenv("ORBISCOPE_NOW"); }
};

TEST_F(CinemaImport, AShowtimesFeedBecomesTheCinemaListing)
{
    writeWholeFile(file(u"feed.json"_s), kFeed);
    QDir().mkpath(file(u"out"_s));
    // With --from 2026-12-16 the screening of the 15th is left out, so the feed's 4 screenings
    // become 3.
    ToolRun r = orbpack({u"cinema-json"_s, file(u"feed.json"_s), file(u"out/cinema.dat"_s), u"--from"_s,
                         u"2026-12-16"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Ёлки shows 255, the cap named in the warning about its 300 minutes. ½ becomes 1/2, genres
    // are joined with ", ", and the age goes into the description.
    EXPECT_EQ(dump(file(u"out/cinema.dat"_s)).out.toStdString(),
              u"day\t1\t2026-12-16\n"
              "day\t2\t2026-12-17\n"
              "cinema\t0\t2\tАврора\n"
              "cinema\t1\t1\tРолан\n"
              "film\t0\t2\t2010\t255\tЁлки 1/2\tкомедия\tРоссия\t\t\n"
              "film\t1\t1\t2023\t115\tСтрасти по Матвею\tкомедия, мелодрама\tРоссия\t\tВозрастное ограничение: 16+.\n"
              "screening\t2\t2\t2026-12-16 09:30\n"
              "screening\t2\t1\t2026-12-16 10:05\n"
              "screening\t1\t1\t2026-12-17 14:45\n"_s.toStdString());
    EXPECT_TRUE(r.err.contains("1 screening outside the days asked for not imported")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("(½ as \"1/2\")")) << r.err.constData();
    EXPECT_TRUE(r.out.contains("2 cinemas, 2 films, 3 screenings")) << r.out.constData();

    EXPECT_TRUE(r.err.contains("\"Ёлки 1/2\" runs 300 minutes; a listing holds at most 255")) << r.err.constData();

    // Without --from every screening is kept, the one on 2026-12-15 too.
    ToolRun all = orbpack({u"cinema-json"_s, file(u"feed.json"_s), file(u"out/cinema.dat"_s)});
    ASSERT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_TRUE(dump(file(u"out/cinema.dat"_s)).out.contains("screening\t2\t2\t2026-12-15 21:00\n"));
}

TEST_F(CinemaImport, AFeedOfTheWrongShapeEndsWithAMessage)
{
    struct Case {
        const char* what;
        QByteArray json;
        const char* message;
    };
    // Messages number screenings from 1. The edited movie_id and 0930 belong to the third entry of
    // kFeed and the edited date to the first, and "2575" fails as HHMM because 25 is no hour.
    const Case cases[] = {
        {"not JSON", "{\"data\": [", "not JSON"},
        {"a list at the top", "[{\"cinema_id\": 1}]", "a top-level object with a \"data\" list"},
        {"data not a list", "{\"data\": {}}", "a top-level object with a \"data\" list"},
        {"a screening that is no object", "{\"data\": [7]}", "screening 1 of \"data\" lacks an object"},
        {"a screening without a film", QByteArray(kFeed).replace("\"movie_id\": \"77\", \"date\": \"2026-12-16\"",
                                                                "\"date\": \"2026-12-16\""),
         "screening 3 of \"data\" lacks \"movie_id\""},
        {"a time that is no time", QByteArray(kFeed).replace("\"0930\"", "\"2575\""),
         "screening 3 of \"data\" lacks \"time\" as HHMM"},
        {"a date that is no date", QByteArray(kFeed).replace("2026-12-17", "17.12.2026"),
         "screening 1 of \"data\" lacks \"date\" as YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(file(u"feed.json"_s), c.json);
        ToolRun r = orbpack({u"cinema-json"_s, file(u"feed.json"_s), file(u"cinema.dat"_s)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_FALSE(QFile::exists(file(u"cinema.dat"_s)));
    }
}

}  // namespace
