// Every real listing in the sample folder imports, and what the program
// loads has as many programmes per channel and day as the source. The
// sources are counted here the plain way (patterns over the text, the raw
// index of each channel) so that the importers are checked against
// something they don't share. Skipped without the sample folder.
#include "samplelistings.h"
#include "testsupport.h"
#include "toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <unzip.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Programmes per "channel position|YYYY-MM-DD", and the channel names.
struct Counts {
    // Channel names in order of first appearance; countXmltv and countJtv key each programme by
    // its channel's index in this list.
    QStringList channels;
    // For example, "3|2022-06-13" mapped to 12 means twelve programmes that day on the channel at
    // position 3; QMap keeps keys sorted, so two maps compare equal whatever order the counts were
    // made in.
    QMap<QString, int> perChannelDay;
};

// Reads orbpack's tab-separated dump. A channel line adds its fourth field as a name. A programme
// line counts under its second field and the first ten characters of its third, so
// "programme\t3\t2022-06-13T05:00" counts towards "3|2022-06-13". Any other line is ignored.
Counts countDump(const QByteArray& out)
{
    Counts c;
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList f = line.split(u'\t');
        if (f[0] == "channel"_L1)
            c.channels << f[3];
        else if (f[0] == "programme"_L1)
            ++c.perChannelDay[f[1] + u'|' + f[2].left(10)];
    }
    return c;
}

// Resolves numeric references first, then the four named ones with &amp; last, so "&amp;lt;" ends
// as the text "&lt;" rather than "<".
QString unescape(QString text)
{
    static const QRegularExpression number(u"&#(\\d+);"_s);
    QRegularExpressionMatch m;
    // Each pass rescans from the start, because a replacement shortens the text and moves every
    // later match.
    while ((m = number.match(text)).hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
    return text.replace(u"&quot;"_s, u"\""_s).replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
}

// Counts a file's programmes by channel and by day in zone, using only patterns over the text.
// With a valid from, only days in [from, from + days) count; the default invalid from counts every
// day.
Counts countXmltv(const QString& path, const QTimeZone& zone, QDate from = {}, int days = 0)
{
    const QString text = QString::fromUtf8(readWholeFile(path));
    Counts c;
    QMap<QString, int> position;
    // Takes only a display-name that directly follows the channel's opening tag; its text is
    // unescaped and its whitespace simplified.
    static const QRegularExpression channel(u"<channel\\s+id=\"([^\"]*)\"\\s*>\\s*<display-name[^>]*>([^<]*)<"_s);
    for (auto it = channel.globalMatch(text); it.hasNext();) {
        auto m = it.next();
        // A repeated channel id keeps its first position and name.
        if (!position.contains(m.captured(1))) {
            position.insert(m.captured(1), static_cast<int>(c.channels.size()));
            c.channels << unescape(m.captured(2)).simplified();
        }
    }
    static const QRegularExpression programme(u"<programme\\s([^>]*)>"_s);
    // Twelve to fourteen digits and an optional ±HHMM offset; only the first twelve digits, down
    // to the minute, are used below.
    static const QRegularExpression start(u"start=\"(\\d{12,14})\\s*(?:([+-])(\\d\\d)(\\d\\d))?\""_s);
    static const QRegularExpression channelId(u"channel=\"([^\"]*)\""_s);
    for (auto it = programme.globalMatch(text); it.hasNext();) {
        const QString attributes = it.next().captured(1);
        auto s = start.match(attributes);
        const QString id = channelId.match(attributes).captured(1);
        // A programme on an undeclared channel id gets the next position and is named by the id
        // itself.
        if (!position.contains(id)) {
            position.insert(id, static_cast<int>(c.channels.size()));
            c.channels << id;
        }
        // The wall-clock start is read as if it were UTC and then moved back by its own offset.
        // "20220612230000 +0000" stays 23:00 UTC on 12 June, which is 02:00 on 13 June in Moscow
        // (+3), so it counts for the 13th.
        QDateTime utc = QDateTime::fromString(s.captured(1).left(12), u"yyyyMMddHHmm"_s);
        utc.setTimeZone(QTimeZone::utc());
        // Seconds east of UTC: "+0300" gives (3·60+0)·60 = 10800 and "-0130" gives -5400; with no
        // offset the captures are empty and the offset is 0.
        int offset = (s.captured(3).toInt() * 60 + s.captured(4).toInt()) * 60 * (s.captured(2) == u"-"_s ? -1 : 1);
        QDate day = utc.addSecs(-offset).toTimeZone(zone).date();
        // From 2022-06-13 with 7 days keeps 13 to 19 June; the 20th falls outside.
        if (from.isValid() && (day < from || day >= from.addDays(days)))
            continue;
        ++c.perChannelDay[QString::number(position.value(id)) + u'|' + day.toString(Qt::ISODate)];
    }
    return c;
}

// A channel's programmes per day straight from its .ndx in the archive.
Counts countJtv(const QString& path)
{
    Counts c;
    // An archive that will not open gives empty counts, and the caller's size assertion then
    // fails.
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return c;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Only .ndx entries count. Each becomes one channel named by its entry name, not by the
        // channel's real name, so callers compare only the number of channels.
        if (!QByteArray(name).endsWith(".ndx"))
            continue;
        // The whole entry is read into a buffer sized from its uncompressed size.
        QByteArray ndx(static_cast<qsizetype>(info.uncompressed_size), '\0');
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, ndx.data(), static_cast<unsigned>(ndx.size()));
        unzCloseCurrentFile(zip);
        const int channel = static_cast<int>(c.channels.size());
        c.channels << QString::fromLatin1(name);
        // The first two bytes are a little-endian record count. Records of 12 bytes follow, and
        // bytes 2 to 9 of each hold a little-endian 64-bit time.
        const int count = static_cast<uchar>(ndx[0]) | static_cast<uchar>(ndx[1]) << 8;
        for (int i = 0; i < count; ++i) {
            quint64 fileTime = 0;
            for (int b = 7; b >= 0; --b)
                fileTime = fileTime << 8 | static_cast<uchar>(ndx[2 + 12 * i + 2 + b]);
            // The time counts 100-nanosecond ticks from 1601-01-01: 864000000000 is 86400 seconds
            // × 10000000 ticks, so the quotient is whole days and gives the UTC date with no zone
            // applied.
            QDate day = QDate(1601, 1, 1).addDays(static_cast<qint64>(fileTime / 864000000000ULL));
            ++c.perChannelDay[QString::number(channel) + u'|' + day.toString(Qt::ISODate)];
        }
    }
    unzClose(zip);
    return c;
}

// Finds the sample folder before each test and skips the test when there is none; home_ gives each
// test its own scratch home for output files.
class Samples : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = sampleListingsFolder(sourceFolder());
        if (folder_.isEmpty())
            GTEST_SKIP() << "the sample listings folder is not beside the project";
    }

    // args[2] must be the output path. The import writes it, the dump reads it back, and it is
    // removed before the counts return, so a later import to the same path starts with no file and
    // the exists check still means something.
    Counts import(const QStringList& args)
    {
        ToolRun r = orbpack(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(QFile::exists(args[2]));
        ToolRun dumped = orbpack({u"dump"_s, args[2]});
        EXPECT_EQ(dumped.exitCode, 0) << dumped.err.constData();
        QFile::remove(args[2]);
        return countDump(dumped.out);
    }

    QString folder_;
    ScratchHome home_;
};

// Every .xml in the folder, at least eight of them, is compared with the pattern count; then one
// large file is imported again for a single week.
TEST_F(Samples, EveryXmltvFileImportsWholeAndRight)
{
    const QStringList files = QDir(folder_).entryList({u"*.xml"_s}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 8);
    // The same zone goes to the counter and to --tz, so both sides split days at Moscow midnight.
    const QTimeZone moscow("Europe/Moscow");
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        Counts source = countXmltv(folder_ + name, moscow);
        Counts imported = import({u"xmltv"_s, folder_ + name, home_.file(u"tv.dat"_s), u"--tz"_s, u"Europe/Moscow"_s});
        EXPECT_EQ(imported.channels, source.channels);
        EXPECT_EQ(imported.perChannelDay, source.perChannelDay);
    }

    const QString large = folder_ + u"ru_grom1975_kit_yandex_large_20220613.xml"_s;
    Counts week = import({u"xmltv"_s, large, home_.file(u"week.dat"_s), u"--tz"_s, u"Europe/Moscow"_s, u"--from"_s,
                          u"2022-06-13"_s, u"--days"_s, u"7"_s});
    // --from and --days are given the same half-open window as countXmltv's from and days.
    EXPECT_EQ(week.perChannelDay, countXmltv(large, moscow, QDate(2022, 6, 13), 7).perChannelDay);
    // The week's channel list still holds all 81 channels, with "Первый" at position 1.
    EXPECT_EQ(week.channels.size(), 81);
    EXPECT_EQ(week.channels.value(1), u"Первый"_s);
}

TEST_F(Samples, TheJtvArchiveImportsWhole)
{
    const QString archive = folder_ + u"jtv_telecom_20150824.zip"_s;
    Counts source = countJtv(archive);
    // The archive holds 104 .ndx entries. Imported names are the real channel names, so only their
    // number is compared with the source, and two names are checked directly.
    ASSERT_EQ(source.channels.size(), 104);
    Counts imported = import({u"jtv"_s, archive, home_.file(u"tv.dat"_s)});
    ASSERT_EQ(imported.channels.size(), 104);
    EXPECT_EQ(imported.perChannelDay, source.perChannelDay);
    EXPECT_TRUE(imported.channels.contains(u"24Техно"_s));
    EXPECT_TRUE(imported.channels.contains(u"365 дней"_s));
}

TEST_F(Samples, TheCinemaFeedImportsWhole)
{
    const QString feed = folder_ + u"cinema_ru_kinoafisha_izhevsk_20231107.json"_s;
    QMap<QString, int> source;
    QSet<QString> titles;
    // Counts the feed's screenings per "cinema name|date" from the JSON's data array and collects
    // the film titles.
    for (const QJsonValue& v : QJsonDocument::fromJson(readWholeFile(feed)).object().value("data"_L1).toArray()) {
        ++source[v["cinema_name"_L1].toString() + u'|' + v["date"_L1].toString()];
        titles.insert(v["movie_name"_L1].toString());
    }
    // The feed has six cinema-and-date pairs.
    ASSERT_EQ(source.size(), 6);

    // The output goes into a subfolder, which is made here first.
    QDir().mkpath(home_.file(u"out"_s));
    const QString out = home_.file(u"out/cinema.dat"_s);
    ToolRun r = orbpack({u"cinema-json"_s, feed, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The program shows no screening of a day gone by.
    qputenv("ORBISCOPE_NOW", "2023-11-07T00:00");
    // The clock is pinned to the feed's first day for the dump only and unset at once, so no later
    // run sees it.
    ToolRun dumped = orbpack({u"dump"_s, out});
    qunsetenv("ORBISCOPE_NOW");
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    // A screening names its cinema by an id in field 1, and cinemaNames maps that id to the name
    // in field 3 of the cinema line. A screening read before its cinema line would count under an
    // empty name and fail the match.
    QMap<QString, QString> cinemaNames;
    QMap<QString, int> imported;
    QSet<QString> importedTitles;
    for (const QString& line : QString::fromUtf8(dumped.out).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList f = line.split(u'\t');
        if (f[0] == "cinema"_L1)
            cinemaNames.insert(f[2], f[3]);
        else if (f[0] == "film"_L1)
            importedTitles.insert(f[5]);
        else if (f[0] == "screening"_L1)
            ++imported[cinemaNames.value(f[1]) + u'|' + f[3].left(10)];
    }
    // Equal maps mean every cinema has, on each date, as many screenings as the feed lists.
    EXPECT_EQ(imported, source);
    EXPECT_EQ(importedTitles, titles);
}

}  // namespace
