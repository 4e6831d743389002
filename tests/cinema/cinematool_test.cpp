// orbpack's cinema commands driven as a user runs them.
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "testsupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Result of one orbpack run. exitCode stays -1 when the process crashed or never finished, so a
// test can tell a crash apart from the tool's own exit codes 1 and 2.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// orbpack with the clock pinned at the given local time.
ToolRun orbpack(const QStringList& args, const QString& now = QStringLiteral("2026-12-16T18:00"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ORBISCOPE_NOW fixes the tool's clock for this run. With the default of 16 December at 18:00,
    // the expected dump of kSource leaves out the 15 December screening and numbers 16 December as
    // day 1.
    env.insert(QStringLiteral("ORBISCOPE_NOW"), now);
    p.setProcessEnvironment(env);
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), args);
    // A hung tool holds a test for at most a minute; the process is not killed here.
    p.waitForFinished(60000);
    // A crash is reported as -1 because QProcess's exit code carries no meaning after an abnormal
    // exit.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// One source with each edge the build must handle: a film id above 16 bits, a zero year and
// length, a film with no genre, country, cast or description, a tab and a newline inside strings,
// a time without a leading zero ("0:05"), and a screening on the day before the pinned date. The
// refusal cases each patch one substring of this text.
const char kSource[] = R"({
  "cinemas": [
    {"id": 12, "second": 3, "name": "Ролан"},
    {"id": 4, "name": "Аврора"}
  ],
  "films": [
    {"id": 4000000000, "year": 2008, "length": 118, "title": "Стиляги", "genre": "мюзикл",
     "country": "Россия", "cast": "Антон Шагин,\tОксана Акиньшина",
     "description": "<p>Москва, 1955 год.</p>\n<p>Второй абзац.</p>"},
    {"id": 7, "year": 0, "length": 0, "title": "Адмирал"}
  ],
  "screenings": [
    {"cinema": 12, "film": 7, "date": "2026-12-17", "times": ["10:00"]},
    {"cinema": 4, "film": 4000000000, "date": "2026-12-16", "times": ["21:30", "0:05"]},
    {"cinema": 4, "film": 7, "date": "2026-12-15", "times": ["12:00"]}
  ]
})";

// Each test gets its own scratch home. file() names a path inside it, so runs never share
// source.json or cinema.dat.
class CinemaTool : public ::testing::Test {
protected:
    QString file(const char* name) { return home_.file(QString::fromLatin1(name)); }
    ScratchHome home_{true};
};

TEST_F(CinemaTool, BuildThenDumpGivesTheModelInOrder)
{
    // Expected order: days first, then cinemas and films with Аврора and Адмирал first although
    // the source lists them second. "0:05" becomes 00:05 and comes before 21:30 on the same date.
    // A tab or newline inside a field is printed as \t or \n, so each record stays on one line.
    // Absent fields print as empty columns.
    writeWholeFile(file("source.json"), kSource);
    ToolRun built = orbpack({QStringLiteral("cinema-build"), file("source.json"), file("cinema.dat")});
    ASSERT_EQ(built.exitCode, 0) << built.err.constData();
    ToolRun dumped = orbpack({QStringLiteral("dump"), file("cinema.dat")});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    EXPECT_EQ(QString::fromUtf8(dumped.out),
              QStringLiteral("day\t1\t2026-12-16\n"
                             "day\t2\t2026-12-17\n"
                             "cinema\t0\t4\tАврора\n"
                             "cinema\t1\t12\tРолан\n"
                             "film\t0\t7\t0\t0\tАдмирал\t\t\t\t\n"
                             "film\t1\t4000000000\t2008\t118\tСтиляги\tмюзикл\tРоссия\tАнтон Шагин,\\tОксана Акиньшина\t"
                             "<p>Москва, 1955 год.</p>\\n<p>Второй абзац.</p>\n"
                             "screening\t4\t4000000000\t2026-12-16 00:05\n"
                             "screening\t4\t4000000000\t2026-12-16 21:30\n"
                             "screening\t12\t7\t2026-12-17 10:00\n"));
}

TEST_F(CinemaTool, BuildRefusesWhatTheLayoutCantHold)
{
    struct Case {
        const char* description;
        QByteArray from;
        QByteArray to;
    };
    // QByteArray::replace changes every occurrence. "4000000000" appears as the film id and again
    // in its screening, so both become 5000000000 and only the id's width is at fault.
    const Case cases[] = {
        {"a title code page 1251 can't hold", "Адмирал", "Ναύαρχος"},
        {"a film id above 32 bits", "4000000000", "5000000000"},
        {"a length above 255", "\"length\": 118", "\"length\": 300"},
        {"a cinema id above 16 bits", "\"id\": 12", "\"id\": 70000"},
        {"a time that is not a time", "21:30", "21.30"},
        {"a date that is not a date", "2026-12-17", "17.12.2026"},
        {"a screening in 2100", "2026-12-17", "2100-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // A fresh copy each time, because replace edits the array in place.
        QByteArray source(kSource);
        writeWholeFile(file("bad.json"), source.replace(c.from, c.to));
        ToolRun r = orbpack({QStringLiteral("cinema-build"), file("bad.json"), file("cinema.dat")});
        // A refused build exits with 1, says why on stderr and leaves no cinema.dat behind, not
        // even a partial one.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFile::exists(file("cinema.dat")));
    }
    // A missing output argument is a usage error, exit code 2, kept apart from the 1 used for bad
    // data.
    EXPECT_EQ(orbpack({QStringLiteral("cinema-build"), file("source.json")}).exitCode, 2);
}

TEST_F(CinemaTool, DumpOfABrokenFileSaysWhatTheProgramWouldSay)
{
    // The dump must report this unreadable payload with the same Russian text the program itself
    // shows for a damaged file.
    writeWholeFile(file("cinema.dat"), packContainer(QByteArray("\x00\x00\x00\x00\x05\x00", 6)));
    ToolRun r = orbpack({QStringLiteral("dump"), file("cinema.dat")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("Файл с данными поврежден. Обновите базу!")))
        << r.err.constData();

    // A missing file is also exit code 1, but its message names the file as missing rather than
    // damaged.
    QFile::remove(file("cinema.dat"));
    ToolRun missing = orbpack({QStringLiteral("dump"), file("cinema.dat")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing")) << missing.err.constData();
}

TEST_F(CinemaTool, DemoWritesACityWeekOfCinema)
{
    // The clock is pinned to the morning of the --from day, so all seven generated days lie from
    // today onward.
    ASSERT_EQ(orbpack({QStringLiteral("demo"), home_.path(), QStringLiteral("--from"), QStringLiteral("2026-12-14")},
                      QStringLiteral("2026-12-14T09:00"))
                  .exitCode,
              0);
    ToolRun dumped = orbpack({QStringLiteral("dump"), file("cinema.dat")}, QStringLiteral("2026-12-14T09:00"));
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err.constData();
    const QStringList lines = QString::fromUtf8(dumped.out).split(u'\n', Qt::SkipEmptyParts);
    int days = 0, cinemas = 0, films = 0, paragraphs = 0;
    QMap<QString, int> perPairDay;
    QSet<QString> genres, countries;
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        if (f[0] == QLatin1String("day")) {
            ++days;
        } else if (f[0] == QLatin1String("cinema")) {
            ++cinemas;
        } else if (f[0] == QLatin1String("film")) {
            ++films;
            // A film record has ten tab fields: tag, index, id, year, length, title, genre,
            // country, cast, description.
            ASSERT_EQ(f.size(), 10);
            EXPECT_FALSE(f[6].isEmpty());
            genres.insert(f[6]);
            countries.insert(f[7]);
            EXPECT_FALSE(f[8].isEmpty()) << "every film has a cast";
            // The bool adds 1 for each description with at least two paragraphs; the check below
            // needs every film counted.
            paragraphs += f[9].count(QStringLiteral("<p>")) >= 2;
        } else {
            // Any other record is a screening. The key joins cinema id, film id and the first ten
            // characters of "yyyy-MM-dd hh:mm", which is the date. It counts one film's shows in
            // one cinema on one day.
            ++perPairDay[f[1] + u' ' + f[2] + u' ' + f[3].left(10)];
        }
    }
    EXPECT_EQ(days, 7);
    EXPECT_GE(cinemas, 10);
    EXPECT_LE(cinemas, 14);
    EXPECT_GE(films, 30);
    EXPECT_LE(films, 40);
    EXPECT_EQ(paragraphs, films) << "every description has paragraphs";
    EXPECT_GE(genres.size(), 10);
    EXPECT_GE(countries.size(), 4);
    int busy = 0;
    for (int n : perPairDay)
        busy += n >= 7;
    EXPECT_GE(busy, 7) << "some films run seven or more times a day in one cinema";
}

}  // namespace
