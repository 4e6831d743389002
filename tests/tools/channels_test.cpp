// orbpack channels and --channels: the feed's channels listed, and a listing
// made of the user's choice of them in the user's order.
#include "bigfeed.h"
#include "samplelistings.h"
#include "testsupport.h"
#include "toolrun.h"

#include "orbpack/channelchoice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The channel names of a listing, in its order, as the program loads it.
QStringList dumpedChannels(const QString& path)
{
    // Each dump line is tab-separated. For "channel" lines, the fourth field is the name.
    ToolRun r = orbpack({u"dump"_s, path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList names;
    for (const QString& line : QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f[0] == "channel"_L1)
            names << f[3];
    }
    return names;
}

int dumpedProgrammes(const QString& path)
{
    // Counts "programme" records that start after a newline.
    return static_cast<int>(orbpack({u"dump"_s, path}).out.count("\nprogramme\t"));
}

// Four channels and six programmes over two days. The last programme names the channel nochannel,
// which has no <channel> element.
const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="one.ru"><display-name lang="en">Channel One</display-name><display-name lang="ru">Первый канал</display-name></channel>
  <channel id="ren"><display-name>РЕН ТВ</display-name></channel>
  <channel id="zvezda"><display-name>Звёзда</display-name></channel>
  <channel id="kult"><display-name>Культура</display-name></channel>
  <programme start="20260329090000 +0300" channel="one.ru"><title>Новости</title></programme>
  <programme start="20260330090000 +0300" channel="one.ru"><title>Новости</title></programme>
  <programme start="20260329100000 +0300" channel="ren"><title>Документальный проект</title></programme>
  <programme start="20260329110000 +0300" channel="zvezda"><title>Военная приёмка</title></programme>
  <programme start="20260329120000 +0300" channel="kult"><title>Х/ф «Весна»</title></programme>
  <programme start="20260329130000 +0300" channel="nochannel"><title>Без канала</title></programme>
</tv>
)";

class Channels : public ::testing::Test {
protected:
    QString file(const QString& name) const { return home_.file(name); }
    // Each test gets a fresh scratch program folder.
    ScratchHome home_;
};

TEST_F(Channels, TheListNamesEachChannelWithItsProgrammesAndDays)
{
    writeWholeFile(file(u"tv.xml"_s), kFeed);
    ToolRun r = orbpack({u"channels"_s, file(u"tv.xml"_s), u"--tz"_s, u"Europe/Moscow"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Each line holds the id, the display names joined with '|', the programme count, and the
    // first and last day, in feed order. one.ru has 2 programmes, on 03-29 and 03-30. nochannel is
    // listed with its id as its name.
    EXPECT_EQ(QString::fromUtf8(r.out), u"one.ru\tChannel One|Первый канал\t2\t2026-03-29\t2026-03-30\n"
                                        "ren\tРЕН ТВ\t1\t2026-03-29\t2026-03-29\n"
                                        "zvezda\tЗвёзда\t1\t2026-03-29\t2026-03-29\n"
                                        "kult\tКультура\t1\t2026-03-29\t2026-03-29\n"
                                        "nochannel\tnochannel\t1\t2026-03-29\t2026-03-29\n"_s);
    // The same from standard input, gzip.
    QProcess p;
    // "-" makes orbpack read standard input, and the gzip-compressed feed must give exactly the
    // same list.
    p.start(buildProgramFolder() + u"orbpack"_s, {u"channels"_s, u"-"_s, u"--tz"_s, u"Europe/Moscow"_s});
    p.write(gzip(kFeed));
    // Closing the write channel gives orbpack the end of its input.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.readAllStandardOutput(), r.out);

    // Usage errors exit with 2: no file, --channels given to the channels command, or --channels
    // given to a cinema feed.
    EXPECT_EQ(orbpack({u"channels"_s}).exitCode, 2);
    EXPECT_EQ(orbpack({u"channels"_s, file(u"tv.xml"_s), u"--channels"_s, file(u"tv.xml"_s)}).exitCode, 2);
    EXPECT_EQ(orbpack({u"cinema-json"_s, file(u"c.json"_s), file(u"c.dat"_s), u"--channels"_s, file(u"tv.xml"_s)}).exitCode,
              2)
        << "a cinema feed has no channels to choose";
    // A missing file or input that is not a listing exits with 1.
    EXPECT_EQ(orbpack({u"channels"_s, file(u"none.xml"_s)}).exitCode, 1);
    writeWholeFile(file(u"junk.xml"_s), "<html>no listing</html>");
    EXPECT_EQ(orbpack({u"channels"_s, file(u"junk.xml"_s)}).exitCode, 1);
}

TEST_F(Channels, AFullOutputIsAFailure)
{
    writeWholeFile(file(u"tv.xml"_s), kFeed);
    QProcess p;
    // Every write to /dev/full fails with "no space left", so orbpack's output can't be written.
    p.setStandardOutputFile(u"/dev/full"_s);
    p.start(buildProgramFolder() + u"orbpack"_s, {u"channels"_s, file(u"tv.xml"_s)});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("can't write the list of channels"));
}

TEST_F(Channels, TheChoiceKeepsItsChannelsInItsOrder)
{
    struct Case {
        const char* what;
        QByteArray lines;
        QStringList kept;
        const char* note;  // in the messages, or empty
    };
    const Case cases[] = {
        {"ids and names, case, ё and spaces aside", "# мои каналы\n\n  КУЛЬТУРА  \nзвезда\none.ru # the first\n",
         {u"Культура"_s, u"Звёзда"_s, u"Первый канал"_s}, ""},
        {"any display name", "channel one\nРен ТВ\n", {u"Первый канал"_s, u"РЕН ТВ"_s}, ""},
        {"unknown names are said", "Культура\nСТС\nТНТ\n", {u"Культура"_s},
         "2 lines of the channel list name no channel of the feed: СТС, ТНТ"},
        {"a channel without a <channel> element by its id", "nochannel\n", {u"nochannel"_s}, ""},
        {"a line picks one channel", "Культура\nkult\n", {u"Культура"_s},
         "1 line of the channel list names no channel of the feed: kult"},
    };
    writeWholeFile(file(u"tv.xml"_s), kFeed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(file(u"channels.txt"_s), c.lines);
        ToolRun r = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"tv.dat"_s), u"--channels"_s, file(u"channels.txt"_s)});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(dumpedChannels(file(u"tv.dat"_s)), c.kept);
        // An empty note means no "no channel of the feed" message may appear.
        if (*c.note)
            EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.note))) << r.err.constData();
        else
            EXPECT_FALSE(r.err.contains("no channel of the feed")) << r.err.constData();
    }
    // A list naming no channel of the feed fails. tv.dat keeps the single channel from the last
    // case.
    writeWholeFile(file(u"channels.txt"_s), "СТС\n");
    ToolRun none = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"tv.dat"_s), u"--channels"_s, file(u"channels.txt"_s)});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("no line of the channel list")) << none.err.constData();
    EXPECT_EQ(dumpedChannels(file(u"tv.dat"_s)).size(), 1) << "the last listing stays";
    // A missing list file fails before any output, so other.dat is never created.
    ToolRun missing = orbpack({u"xmltv"_s, file(u"tv.xml"_s), file(u"other.dat"_s), u"--channels"_s, file(u"none.txt"_s)});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("can't read the channel list")) << missing.err.constData();
    EXPECT_FALSE(QFile::exists(file(u"other.dat"_s)));
}

TEST_F(Channels, MoreThan255ChosenKeepTheFirst255OfTheList)
{
    // 300 channels with one programme on one day, chosen in reverse from 299 down to 0. The first
    // 255 of the list are 299 to 45, and the 300 - 255 = 45 left out are 44 to 0, named from Канал
    // 44 down.
    constexpr int kCount = 300;
    writeWholeFile(file(u"big.xml"_s), BigFeed::xml(QDate(2026, 1, 1), 1, 1, kCount));
    QStringList lines;
    for (int c = kCount - 1; c >= 0; --c)
        lines << BigFeed::nameOf(c);
    writeWholeFile(file(u"channels.txt"_s), channelFileText(lines));
    ToolRun r = orbpack({u"xmltv"_s, file(u"big.xml"_s), file(u"big.dat"_s), u"--channels"_s, file(u"channels.txt"_s)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(dumpedChannels(file(u"big.dat"_s)), lines.mid(0, 255));
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(
        u"left out the last 45 channels of the channel list (Канал 44, Канал 43, Канал 42"_s))
        << r.err.constData();

    // Without a choice the first 255 of the file stay, and the note says how to choose.
    ToolRun all = orbpack({u"xmltv"_s, file(u"big.xml"_s), file(u"all.dat"_s)});
    ASSERT_EQ(all.exitCode, 0) << all.err.constData();
    // Without a list, file order is kept, so the first channel is nameOf(0).
    EXPECT_EQ(dumpedChannels(file(u"all.dat"_s)).constFirst(), u"Канал 0"_s);
    EXPECT_TRUE(all.err.contains("--channels FILE (orbpack channels lists them)")) << all.err.constData();
}

TEST_F(Channels, TheRealSamplesChooseByTheirRussianNamesAndIds)
{
    // The whole test is skipped when no samples folder is found, and each sample file that is
    // missing is skipped on its own.
    const QString samples = sampleListingsFolder(sourceFolder());
    if (samples.isEmpty())
        GTEST_SKIP() << "the sample listings are not beside the project";
    for (const char* name : {"ru_grom1975_kit_yandex_large_20220613.xml", "ru_iptvorg_tv.yandex.ru_20210312.xml",
                             "jtv_telecom_20150824.zip"}) {
        SCOPED_TRACE(name);
        const QString source = samples + QLatin1String(name);
        if (!QFile::exists(source))
            continue;
        ToolRun list = orbpack({u"channels"_s, source, u"--tz"_s, u"Europe/Moscow"_s});
        ASSERT_EQ(list.exitCode, 0) << list.err.constData();
        const QStringList lines = QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts);
        // At least three channels are needed so that first, middle and last differ.
        ASSERT_GE(lines.size(), 3);
        // The last, the first and a middle one: by a name in other case,
        // by id, by a name with ё made е; then a name no feed has.
        const QStringList last = lines.back().split(u'\t'), first = lines.front().split(u'\t'),
                          middle = lines[lines.size() / 2].split(u'\t');
        // A list line has five tab-separated fields, and the programme count must be positive.
        ASSERT_EQ(last.size(), 5);
        EXPECT_GT(last[2].toInt(), 0);
        const QString lastName = last[1].split(u'|').constFirst();
        const QString middleName = middle[1].split(u'|').constFirst();
        // The choice lists the last channel by its uppercased name, the first by id, the middle
        // with ё written as е, and one name no feed has. Three channels are kept, and kept[1],
        // chosen by id, is not compared.
        writeWholeFile(file(u"channels.txt"_s), channelFileText({lastName.toUpper(), first[0],
                                                                 QString(middleName).replace(u'ё', u'е'),
                                                                 u"Канал, которого нет"_s}));
        // The .zip sample is packed with the jtv command, the others with xmltv.
        const bool jtv = source.endsWith(u".zip"_s);
        ToolRun r = orbpack({jtv ? u"jtv"_s : u"xmltv"_s, source, file(u"tv.dat"_s), u"--channels"_s,
                             file(u"channels.txt"_s)});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QStringList kept = dumpedChannels(file(u"tv.dat"_s));
        ASSERT_EQ(kept.size(), 3) << r.err.constData();
        EXPECT_EQ(ChannelChoice::normalized(kept[0]), ChannelChoice::normalized(lastName));
        EXPECT_EQ(ChannelChoice::normalized(kept[2]), ChannelChoice::normalized(middleName));
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(u"Канал, которого нет"_s)) << r.err.constData();
        EXPECT_GT(dumpedProgrammes(file(u"tv.dat"_s)), 0);
    }
}

TEST_F(Channels, OrbserveTakesAChannelListPerTvFeed)
{
    // A list for a feed that was not given is refused before anything runs.
    ToolRun r = runTool(u"orbserve"_s, {u"--root"_s, home_.path(), u"--port"_s, u"0"_s, u"--channels"_s,
                                        u"tv="_s + file(u"channels.txt"_s)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("no TV feed tv was given")) << r.err.constData();
    // A --channels value without the "feed=" form also exits with 2.
    EXPECT_EQ(runTool(u"orbserve"_s, {u"--channels"_s, u"nofile"_s}).exitCode, 2);

    // The served listing is the choice, in its order.
    QDir().mkpath(file(u"publisher"_s));
    writeWholeFile(file(u"tv.xml"_s), kFeed);
    writeWholeFile(file(u"channels.txt"_s), "kult\nПервый канал\n");
    QProcess server;
    // Port 0 lets the server pick its own port.
    server.start(buildProgramFolder() + u"orbserve"_s,
                 {u"--root"_s, file(u"publisher"_s), u"--port"_s, u"0"_s, u"--feed"_s, u"tv="_s + file(u"tv.xml"_s),
                  u"--channels"_s, u"tv="_s + file(u"channels.txt"_s)});
    // Waits up to 600 × 100 ms for the server's first line of output before going on.
    for (int i = 0; i < 600 && !server.canReadLine(); ++i)
        server.waitForReadyRead(100);
    EXPECT_TRUE(server.canReadLine()) << server.readAllStandardError().constData();
    // The server answers at once; the feed's import ends in the background.
    for (int i = 0; i < 600 && !QFile::exists(file(u"publisher/chanels.dat"_s)); ++i)
        QThread::msleep(100);
    server.terminate();
    server.waitForFinished(10000);
    // The channels follow the list's order, kult before Первый канал, not the feed's order.
    EXPECT_EQ(dumpedChannels(file(u"publisher/chanels.dat"_s)), (QStringList{u"Культура"_s, u"Первый канал"_s}));
}

}  // namespace
