// orbpack driven as a user runs it.
#include "orbpack/containerwriter.h"
#include "testsupport.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Each test gets its own ScratchHome, so fixed names such as "payload" and "out.dat" resolve
// inside a folder no other test uses.
class Orbpack : public ::testing::Test {
protected:
    QString file(const char* name) { return home_.file(QString::fromLatin1(name)); }
    // Writes the payload to a fixed file, runs "pack" with any extra options, checks the exit code
    // and returns the container bytes. Each call overwrites the previous payload and out.dat.
    QByteArray packed(const QByteArray& payload, const QStringList& extra = {})
    {
        writeWholeFile(file("payload"), payload);
        QStringList args{QStringLiteral("pack"), file("payload"), file("out.dat")};
        ToolRun r = orbpack(args + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return readWholeFile(file("out.dat"));
    }
    // Runs "unpack" on the given bytes. The payload comes back on standard output, which is what
    // callers compare r.out with.
    ToolRun unpack(const QByteArray& container)
    {
        writeWholeFile(file("in.dat"), container);
        return orbpack({QStringLiteral("unpack"), file("in.dat")});
    }

    ScratchHome home_;
};

TEST_F(Orbpack, PackThenUnpackGivesBackAnyPayload)
{
    // The fixed seed keeps the random payloads the same on every run. The sizes give a single
    // byte, 255 bytes and a payload above 65535 bytes.
    QRandomGenerator random(7);
    for (int size : {1, 255, 70000}) {
        QByteArray payload(size, '\0');
        for (char& c : payload)
            c = static_cast<char>(random.bounded(256));
        ToolRun r = unpack(packed(payload));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.out, payload);
    }
}

TEST_F(Orbpack, UnpackNamesEachFailure)
{
    QByteArray good = packed("Первый канал. Новости.");
    // Adding one to any of the first seven bytes must make unpack fail, say "damaged" and write
    // nothing to standard output.
    for (int i = 0; i < 7; ++i) {
        QByteArray bad = good;
        bad[i] = static_cast<char>(bad[i] + 1);
        ToolRun r = unpack(bad);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("damaged")) << i << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty());
    }

    // A container packed with --format 2 gets its own "wrong format" message rather than being
    // reported as damaged.
    ToolRun wrongFormat = unpack(packed("payload", {QStringLiteral("--format"), QStringLiteral("2")}));
    EXPECT_NE(wrongFormat.exitCode, 0);
    EXPECT_TRUE(wrongFormat.err.contains("wrong format")) << wrongFormat.err.constData();

    // Losing the last 12 bytes must read as damage, not as a shorter payload.
    ToolRun cut = unpack(good.left(good.size() - 12));
    EXPECT_NE(cut.exitCode, 0);
    EXPECT_TRUE(cut.err.contains("damaged")) << cut.err.constData();

    // An absent input is reported as "missing", and unpack must not create the file while looking
    // for it.
    ToolRun missing = orbpack({QStringLiteral("unpack"), file("absent.dat")});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("missing")) << missing.err.constData();
    EXPECT_FALSE(QFile::exists(file("absent.dat")));

    // Unlike a change in the first seven bytes, flipping bit 0x40 of the sixth byte from the end
    // does not stop unpack. It still succeeds and returns the original payload.
    QByteArray wrongCrc = good;
    wrongCrc[wrongCrc.size() - 6] = static_cast<char>(wrongCrc[wrongCrc.size() - 6] ^ 0x40);
    ToolRun stillLoads = unpack(wrongCrc);
    EXPECT_EQ(stillLoads.exitCode, 0) << stillLoads.err.constData();
    EXPECT_EQ(stillLoads.out, QByteArray("Первый канал. Новости."));
}

// Usage errors exit with 2, apart from the file failures that exit with 1. The cases are no
// command at all, pack without its output path, and a --format value of 999.
TEST_F(Orbpack, RejectsBadArguments)
{
    EXPECT_EQ(orbpack({}).exitCode, 2);
    EXPECT_EQ(orbpack({QStringLiteral("pack"), file("payload")}).exitCode, 2);
    writeWholeFile(file("payload"), "x");
    EXPECT_EQ(orbpack({QStringLiteral("pack"), file("payload"), file("o"), QStringLiteral("--format"),
                       QStringLiteral("999")}).exitCode, 2);
}

// Days are numbered from 1 in list order, and programme blocks refer to channels by id. Channel 44
// has no channel entry, category 9 lies outside 0 to 5, and "0:05" lacks a leading zero; the dump
// below shows how each of these comes out.
const char kSource[] = R"({
  "days": ["2026-12-16", "2026-12-17"],
  "channels": [{"id": 7, "logo": 99, "name": "Первый"}, {"id": 9, "logo": 120, "name": "Спорт\tПлюс"}],
  "programmes": [
    {"day": 1, "channel": 7, "items": [{"time": "06:00", "category": 0, "text": "Новости"},
                                      {"time": "21:30", "category": 1, "text": "«Кино»"}]},
    {"day": 2, "channel": 9, "items": [{"time": "0:05", "category": 9, "text": "Футбол"}]},
    {"day": 2, "channel": 44, "items": [{"time": "12:00", "category": 2, "text": "Ничей"}]}
  ]
})";

// Channels come out numbered from 0 in list order, each with its logo, and a tab inside a name is
// written as backslash-t. A programme whose channel id is unknown gets channel 255, and category 9
// becomes 0. "0:05" is written as 00:05 after its day's date.
TEST_F(Orbpack, TvBuildThenDumpGivesBackTheSource)
{
    writeWholeFile(file("source.json"), kSource);
    ToolRun built = orbpack({QStringLiteral("tv-build"), file("source.json"), file("tv.dat")});
    ASSERT_EQ(built.exitCode, 0) << built.err.constData();
    ToolRun dumped = orbpack({QStringLiteral("dump"), file("tv.dat")});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    EXPECT_EQ(QString::fromUtf8(dumped.out),
              QStringLiteral("day\t1\t2026-12-16\n"
                             "day\t2\t2026-12-17\n"
                             "channel\t0\t99\tПервый\n"
                             "channel\t1\t120\tСпорт\\tПлюс\n"
                             "programme\t0\t2026-12-16 06:00\t0\tНовости\n"
                             "programme\t0\t2026-12-16 21:30\t1\t«Кино»\n"
                             "programme\t1\t2026-12-17 00:05\t0\tФутбол\n"
                             "programme\t255\t2026-12-17 12:00\t2\tНичей\n"));
}

// Greek text can't be written in code page 1251, so tv-build must fail, name 1251 and leave no
// output file. A day written in dotted form rather than year-month-day is refused too.
TEST_F(Orbpack, TvBuildRefusesWhatTheLayoutCantHold)
{
    QByteArray source(kSource);
    writeWholeFile(file("greek.json"), source.replace("Новости", "Ειδήσεις"));
    ToolRun greek = orbpack({QStringLiteral("tv-build"), file("greek.json"), file("tv.dat")});
    EXPECT_NE(greek.exitCode, 0);
    EXPECT_TRUE(greek.err.contains("1251")) << greek.err.constData();
    EXPECT_FALSE(QFile::exists(file("tv.dat")));

    writeWholeFile(file("bad.json"), "{\"days\": [\"16.12.2026\"]}");
    EXPECT_NE(orbpack({QStringLiteral("tv-build"), file("bad.json"), file("tv.dat")}).exitCode, 0);
}

// The container itself is intact, but its payload is refused as TV data. Dump must fail with the
// same Russian message the program shows for a damaged file.
TEST_F(Orbpack, DumpOfABrokenFileSaysWhatTheProgramWouldSay)
{
    writeWholeFile(file("tv.dat"), packContainer("\x01" "01.01.26" "\x00\x05\x00"));
    ToolRun r = orbpack({QStringLiteral("dump"), file("tv.dat")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("Файл с данными поврежден. Обновите базу!")))
        << r.err.constData();
    ToolRun missing = orbpack({QStringLiteral("dump"), file("none.dat")});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("missing")) << missing.err.constData();
}

// --from sets the first day, and a week means 7 day lines.
TEST_F(Orbpack, DemoWritesAWeekOfTelevision)
{
    ASSERT_EQ(orbpack({QStringLiteral("demo"), home_.path(), QStringLiteral("--from"), QStringLiteral("2026-12-14")}).exitCode, 0);
    ToolRun dumped = orbpack({QStringLiteral("dump"), file("chanels.dat")});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    const QStringList lines = QString::fromUtf8(dumped.out).split(u'\n', Qt::SkipEmptyParts);
    int days = 0, channels = 0;
    QMap<QString, int> perChannelDay;
    QSet<int> categories;
    QSet<QString> titles;
    for (const QString& line : lines) {
        QStringList f = line.split(u'\t');
        if (f[0] == QLatin1String("day"))
            ++days;
        else if (f[0] == QLatin1String("channel"))
            ++channels;
        else {
            // f[1] is the channel number and the first 10 characters of f[2] are the date. The key
            // therefore groups programmes by channel and day, and there must be one group for
            // every channel on every day.
            ++perChannelDay[f[1] + f[2].left(10)];
            categories.insert(f[3].toInt());
            titles.insert(f[4]);
        }
    }
    EXPECT_EQ(days, 7);
    EXPECT_GE(channels, 18);
    EXPECT_EQ(perChannelDay.size(), channels * 7);
    for (auto it = perChannelDay.begin(); it != perChannelDay.end(); ++it) {
        EXPECT_GE(it.value(), 14) << it.key().toStdString();
        EXPECT_LE(it.value(), 70) << it.key().toStdString();
    }
    // All six category values must occur in the demo.
    EXPECT_EQ(categories, (QSet<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_GE(titles.size(), 100);
    // Film lines must not start their text with the "Худ. фильм. " abbreviation.
    EXPECT_TRUE(lines.filter(QStringLiteral("\t1\tХуд. фильм. ")).isEmpty()) << "the category, not the text, says film";

    // A day count of 0 is refused.
    EXPECT_NE(orbpack({QStringLiteral("demo"), home_.path(), QStringLiteral("--days"), QStringLiteral("0")}).exitCode, 0);
}

// demo must create every missing folder on the way and print nothing on standard error. It must
// write both chanels.dat and cinema.dat, and each must dump to non-empty output.
TEST_F(Orbpack, DemoMakesAMissingFolderWithItsParents)
{
    const QString dir = file("new/nested/ORBBase");
    ToolRun r = orbpack({QStringLiteral("demo"), dir, QStringLiteral("--days"), QStringLiteral("2")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    for (const char* name : {"/chanels.dat", "/cinema.dat"}) {
        ToolRun dumped = orbpack({QStringLiteral("dump"), dir + QLatin1String(name)});
        EXPECT_EQ(dumped.exitCode, 0) << name << dumped.err.constData();
        EXPECT_FALSE(dumped.out.isEmpty()) << name;
    }
}

// Every failure about a file names that file, whatever the command; so do
// those that root, who runs the suite in CI, can't escape.
TEST_F(Orbpack, EveryFileErrorNamesThePath)
{
    // A plain file stands where a folder is expected, and a folder stands where chanels.dat must
    // go. damaged.dat and cinema.dat hold containers that dump refuses, and source.json and
    // payload are valid inputs.
    writeWholeFile(file("plain"), "not a folder");
    QDir().mkpath(file("taken/chanels.dat"));  // a folder where the file goes
    writeWholeFile(file("damaged.dat"), packContainer("\x01" "01.01.26" "\x00\x05\x00"));
    writeWholeFile(file("cinema.dat"), packContainer("\x01", 2));
    writeWholeFile(file("source.json"), kSource);
    writeWholeFile(file("payload"), "x");
    struct Case {
        QStringList args;
        QString path;  // must be named on standard error
    };
    // The cases cover each command: inputs that are absent or refused, and outputs that can't be
    // created because a plain file lies in their path.
    const Case cases[] = {
        {{QStringLiteral("demo"), file("plain/ORBBase")}, file("plain/ORBBase")},
        {{QStringLiteral("demo"), file("taken")}, file("taken/chanels.dat")},
        {{QStringLiteral("pack"), file("absent"), file("out.dat")}, file("absent")},
        {{QStringLiteral("pack"), file("payload"), file("plain/out.dat")}, file("plain/out.dat")},
        {{QStringLiteral("unpack"), file("absent.dat")}, file("absent.dat")},
        {{QStringLiteral("dump"), file("absent.dat")}, file("absent.dat")},
        {{QStringLiteral("dump"), file("damaged.dat")}, file("damaged.dat")},
        {{QStringLiteral("dump"), file("cinema.dat")}, file("cinema.dat")},
        {{QStringLiteral("query"), file("absent.dat")}, file("absent.dat")},
        {{QStringLiteral("query"), file("damaged.dat")}, file("damaged.dat")},
        {{QStringLiteral("tv-build"), file("absent.json"), file("tv.dat")}, file("absent.json")},
        {{QStringLiteral("tv-build"), file("source.json"), file("plain/tv.dat")}, file("plain/tv.dat")},
        {{QStringLiteral("cinema-build"), file("absent.json"), file("c.dat")}, file("absent.json")},
        {{QStringLiteral("sign"), QStringLiteral("--logos"), QStringLiteral("--version"), QStringLiteral("106"),
          file("absent.pem"), file("payload")},
         file("absent.pem")},
        {{QStringLiteral("keygen"), file("plain/key.pem"), file("pub.pem")}, file("plain/key.pem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        ToolRun r = orbpack(c.args);
        // Every such failure exits with 1, names the path on standard error and writes nothing to
        // standard output.
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.path)) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
}

}  // namespace
