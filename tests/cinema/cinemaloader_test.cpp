// cinema.dat as another writer might write it, loaded into CinemaData.
#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "testsupport.h"
#include "tvdata/dates.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

std::u16string text(const PoolText& t)
{
    // Copies exactly length UTF-16 units from the pool; no terminator is needed.
    return std::u16string(t.text, static_cast<size_t>(t.length));
}

std::u16string name(const Cinema& c)
{
    return std::u16string(c.name, static_cast<size_t>(c.nameLength));
}

// A payload written by hand, field by field.
class CinemaBytes {
public:
    CinemaBytes& byte(int b)
    {
        // Only the low 8 bits are kept.
        bytes_.append(static_cast<char>(b));
        return *this;
    }
    // Little-endian: 0x1234 becomes the bytes 34 12.
    CinemaBytes& word(int w) { return byte(w & 0xFF).byte(w >> 8 & 0xFF); }
    // Low word first: 0x01020304 becomes the bytes 04 03 02 01.
    CinemaBytes& dword(unsigned d) { return word(static_cast<int>(d & 0xFFFF)).word(static_cast<int>(d >> 16)); }
    CinemaBytes& raw(const char* s)
    {
        // Appends up to the C string's zero but not the zero itself, which lets the cases below
        // leave a text unterminated.
        bytes_.append(s);
        return *this;
    }
    CinemaBytes& text(const char* cp1251) { return raw(cp1251).byte(0); }
    // A cinema entry is a 16-bit id, a 16-bit second number and a zero-ended name.
    CinemaBytes& cinema(int id, int second, const char* name) { return word(id).word(second).text(name); }
    CinemaBytes& film(unsigned id, int year, int length, const char* title, const char* genre = "",
                      const char* country = "", const char* cast = "", const char* description = "")
    {
        // A film entry is a 32-bit id, a 16-bit year, a 1-byte length and five zero-ended texts:
        // title, genre, country, cast and description.
        return dword(id).word(year).byte(length).text(title).text(genre).text(country).text(cast).text(description);
    }
    // date: eight characters "dd.mm.yy" (any separators)
    CinemaBytes& screening(int cinemaId, unsigned filmId, const char* date, int hour, int minute)
    {
        word(cinemaId).dword(filmId);
        // The date is exactly 8 bytes with no terminator, followed by one byte for the hour and
        // one for the minute.
        bytes_.append(date, 8);
        return byte(hour).byte(minute);
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// "Ролан", "Аврора", "Кино" in code page 1251.
const char kRolan[] = "\xD0\xEE\xEB\xE0\xED";
const char kAvrora[] = "\xC0\xE2\xF0\xEE\xF0\xE0";
const char kKino[] = "\xCA\xE8\xED\xEE";

class CinemaLoad : public ::testing::Test {
protected:
    CinemaLoad() : home_(true)
    {
        // Each test starts from fresh settings whose data folder is the scratch folder. It also
        // captures every message and sets the clock to 25 May 2008, 18:00.
        appSettings() = Settings{};
        appSettings().DATPath = String::fromQString(home_.path());
        previous_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon icon) {
            shown << text;
            lastCaption = caption;
            lastIcon = icon;
        });
        now(25, 18, 0);
    }
    ~CinemaLoad() override
    {
        setClockForTesting({});
        setMessageSink(previous_);
    }
    // 2008-05-day at hh:mm is now.
    void now(int day, int hour, int minute)
    {
        pinned_ = oleDateFromParts(2008, 5, day, hour, minute);
        // The clock reads pinned_ each time it is asked, so it gives whatever time the last now()
        // set.
        setClockForTesting([this] { return pinned_; });
    }
    // Each put replaces cinema.dat with the payload wrapped by packContainer.
    void put(const QByteArray& payload) { writeWholeFile(home_.file(QStringLiteral("cinema.dat")), packContainer(payload)); }

    ScratchHome home_;
    QStringList shown;
    QString lastCaption;
    MessageIcon lastIcon = MessageIcon::None;
    MessageSink previous_;
    double pinned_ = 0;
};

CinemaBytes otherWriterPayload()
{
    // 3 cinemas, 3 films and 5 screenings, each section led by its count. The screenings run in
    // ascending date and time order. The values reach the edges of their fields: second 65535,
    // length 255, an id above 16 bits, and a film with all its texts empty.
    CinemaBytes p;
    p.word(3).cinema(7, 1234, kRolan).cinema(3, 0, kAvrora).cinema(9, 65535, "cinema");
    p.word(3).film(500, 2008, 0, "", "", "", "", "").film(0x01020304, 1999, 255, kKino, "drama", "USA", "A, B", "<p>x</p>");
    p.film(2, 2007, 90, "alpha");
    p.word(5);
    p.screening(7, 500, "24.05.08", 23, 59);  // before today: dropped
    p.screening(3, 0x01020304, "25.05.08", 0, 5);
    p.screening(9, 2, "25/05-08", 19, 30);
    p.screening(7, 500, "26.05.08", 10, 0);
    p.screening(3, 2, "28x05y08", 12, 0);
    return p;
}

TEST_F(CinemaLoad, LoadsWhatAnotherWriterWrote)
{
    put(otherWriterPayload().bytes());
    CinemaData data;
    ASSERT_TRUE(loadCinemaData(data));
    // A good load shows no message.
    EXPECT_TRUE(shown.isEmpty());

    ASSERT_EQ(data.cinemaCount(), 3);
    // Cinemas are sorted by name while each keeps its id and second number.
    EXPECT_EQ(name(data.cinemas[0]), u"cinema") << "Latin before Cyrillic";
    EXPECT_EQ(name(data.cinemas[1]), u"Аврора");
    EXPECT_EQ(name(data.cinemas[2]), u"Ролан");
    EXPECT_EQ(data.cinemas[2].id, 7);
    EXPECT_EQ(data.cinemas[2].second, 1234);
    EXPECT_EQ(data.cinemas[0].second, 65535);
    for (const Cinema& c : data.cinemas) {
        EXPECT_EQ(c.kind, 1);
        EXPECT_EQ(c.expandState, 0);
    }

    ASSERT_EQ(data.filmCount(), 3);
    const Film& empty = data.films[0];  // the empty title sorts first
    EXPECT_EQ(empty.id, 500u);
    EXPECT_EQ(empty.length, 0);
    for (const PoolText* t : {&empty.title, &empty.genre, &empty.production, &empty.cast, &empty.description})
        EXPECT_EQ(t->length, 0);
    // The empty film takes 4 + 2 + 1 + 5 = 12 bytes (id, year, length and five zeros), so "alpha"
    // is read from the right place only if empty texts are handled.
    EXPECT_EQ(text(data.films[1].title), u"alpha") << "the entry after five empty texts starts 12 bytes on";
    const Film& kino = data.films[2];
    EXPECT_EQ(kino.kind, 2);
    EXPECT_EQ(kino.id, 0x01020304u);
    EXPECT_EQ(kino.year, 1999);
    EXPECT_EQ(kino.length, 255);
    EXPECT_EQ(text(kino.title), u"Кино");
    EXPECT_EQ(text(kino.genre), u"drama");
    EXPECT_EQ(text(kino.production), u"USA");
    EXPECT_EQ(text(kino.cast), u"A, B");
    EXPECT_EQ(text(kino.description), u"<p>x</p>");

    // The 24 May screening is dropped, but 00:05 on the 25th is kept at 18:00, so the cut-off is
    // the day, not the hour.
    ASSERT_EQ(data.screeningCount(), 4) << "the screening of yesterday is dropped";
    EXPECT_EQ(data.screenings[0].start, oleDateFromParts(2008, 5, 25, 0, 5)) << "today at 00:05 is kept at 18:00";
    EXPECT_EQ(data.screenings[0].cinema, 3);
    EXPECT_EQ(data.screenings[0].film, 0x01020304u);
    EXPECT_EQ(data.screenings[1].start, oleDateFromParts(2008, 5, 25, 19, 30)) << "separators are ignored";
    // Index 2 is 26 May at 10:00, and index 3 is 28 May.
    EXPECT_EQ(data.screenings[3].start, oleDateFromParts(2008, 5, 28, 12, 0));
    for (const Screening& s : data.screenings)
        EXPECT_EQ(s.kind, 3);

    // Three distinct days, 25, 26 and 28 May, and the entry after the last day reads 0.
    ASSERT_EQ(data.dayCount, 3);
    EXPECT_EQ(data.days[0], oleDateFromParts(2008, 5, 25));
    EXPECT_EQ(data.days[1], oleDateFromParts(2008, 5, 26));
    EXPECT_EQ(data.days[2], oleDateFromParts(2008, 5, 28));
    EXPECT_EQ(data.days[3], 0.0);
}

TEST_F(CinemaLoad, EmptySectionsAndAllPastScreeningsGiveAnEmptyModel)
{
    // Three zero counts are a valid, empty file, not a damaged one.
    put(CinemaBytes().word(0).word(0).word(0).bytes());
    CinemaData data;
    ASSERT_TRUE(loadCinemaData(data));
    EXPECT_EQ(data.cinemaCount() + data.filmCount() + data.screeningCount() + data.dayCount, 0);

    // From 30 May every screening is in the past. Films stay, but there are no screenings and no
    // days, and no message.
    now(30, 0, 0);
    put(otherWriterPayload().bytes());
    CinemaData later;
    ASSERT_TRUE(loadCinemaData(later));
    EXPECT_EQ(later.screeningCount(), 0);
    EXPECT_EQ(later.dayCount, 0);
    EXPECT_EQ(later.filmCount(), 3);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(CinemaLoad, SortIgnoresCaseAndPutsYoAfterYe)
{
    CinemaBytes p;
    // "ёж", "Ель", "Жук", "еда", "ЁЛКА", "Banana", "apple", "Ель" again
    const char* names[] = {"\xB8\xE6", "\xC5\xEB\xFC", "\xC6\xF3\xEA", "\xE5\xE4\xE0", "\xA8\xCB\xCA\xC0", "Banana", "apple",
                           "\xE5\xEB\xFC"};
    // Every name is used both as a cinema and as a film.
    p.word(8);
    for (int i = 0; i < 8; ++i)
        p.cinema(i, 0, names[i]);
    p.word(8);
    for (int i = 0; i < 8; ++i)
        p.film(static_cast<unsigned>(i), 2000, 90, names[i]);
    // No screenings at all.
    p.word(0);
    put(p.bytes());
    CinemaData data;
    ASSERT_TRUE(loadCinemaData(data));
    // Latin names come first whatever their case. Cyrillic names follow with е-words before
    // ё-words, and the two spellings of one word keep the order Ель, ель.
    const std::vector<std::u16string> expected = {u"apple", u"Banana", u"еда", u"Ель", u"ель", u"ёж", u"ЁЛКА", u"Жук"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(name(data.cinemas[i]), expected[i]);
        EXPECT_EQ(text(data.films[i].title), expected[i]) << "films follow the same rule";
    }
}

TEST_F(CinemaLoad, KeepsTheFirstFortyDays)
{
    CinemaBytes p;
    p.word(1).cinema(1, 0, "a").word(1).film(1, 2000, 90, "f");
    // 45 consecutive days of one screening each, starting today.
    p.word(45);
    QDate first(2008, 5, 25);
    for (int d = 0; d < 45; ++d)
        p.screening(1, 1, first.addDays(d).toString(QStringLiteral("dd.MM.yy")).toLatin1().constData(), 12, 0);
    put(p.bytes());
    CinemaData data;
    ASSERT_TRUE(loadCinemaData(data));
    EXPECT_EQ(data.dayCount, 40);
    // Day index 39 from 25 May: 25 May + 6 is 31 May, + 30 more is 30 June, and 3 more is 3 July.
    EXPECT_EQ(data.days[39], oleDateFromParts(2008, 7, 3));
    // With one screening a day, the screenings beyond day 40 go along with their days.
    EXPECT_EQ(data.screeningCount(), 40) << "screenings of days the table can't hold are not kept";
}

TEST_F(CinemaLoad, DamagedPayloadsGiveTheMessageAndAnEmptyModel)
{
    const QByteArray good = otherWriterPayload().bytes();
    // Empty cinema and film lists and a single screening, to test one bad date or time.
    auto oneScreening = [](const char* date, int hour, int minute) {
        return CinemaBytes().word(0).word(0).word(1).screening(1, 1, date, hour, minute).bytes();
    };
    struct Case {
        const char* description;
        QByteArray payload;
    };
    // Each payload must fail with exactly one message and leave an empty model.
    std::vector<Case> cases = {
        {"cinema count past the end", CinemaBytes().word(2).cinema(1, 0, "a").bytes()},
        {"film count past the end", CinemaBytes().word(0).word(9).film(1, 2000, 1, "a").word(0).bytes()},
        {"screening count past the end", CinemaBytes().word(0).word(0).word(2).screening(1, 1, "25.05.08", 1, 1).bytes()},
        {"name without its zero", CinemaBytes().word(1).word(1).word(0).raw("abc").bytes()},
        {"description without its zero", CinemaBytes().word(0).word(1).dword(1).word(1).byte(1).text("t").text("g").text("c").text("a").raw("d").bytes()},
        {"letters for the day", oneScreening("a5.05.08", 1, 1)},
        {"letters for the year", oneScreening("25.05.0x", 1, 1)},
        {"31 June", oneScreening("31.06.08", 1, 1)},
        {"month 0", oneScreening("01.00.08", 1, 1)},
        {"29 February of a common year", oneScreening("29.02.09", 1, 1)},
        {"hour 24", oneScreening("25.05.08", 24, 0)},
        {"minute 60", oneScreening("25.05.08", 23, 60)},
        {"out of date order",
         CinemaBytes().word(0).word(0).word(2).screening(1, 1, "26.05.08", 10, 0).screening(1, 1, "25.05.08", 11, 0).bytes()},
        {"out of time order",
         CinemaBytes().word(0).word(0).word(2).screening(1, 1, "25.05.08", 11, 0).screening(1, 1, "25.05.08", 10, 59).bytes()},
        {"out of order before today",
         CinemaBytes().word(0).word(0).word(2).screening(1, 1, "20.05.08", 11, 0).screening(1, 1, "19.05.08", 10, 0).bytes()},
    };
    // Every prefix of the good payload, from 1 byte to one short of whole.
    for (int cut = 1; cut < good.size(); ++cut) {
        // Cuts inside the last screening or its count are damaged; a cut
        // between whole entries leaves a count that runs past the end.
        cases.push_back({"cut", good.left(cut)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        SCOPED_TRACE(c.payload.size());
        shown.clear();
        put(c.payload);
        CinemaData data;
        EXPECT_FALSE(loadCinemaData(data));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], QStringLiteral("Файл с данными поврежден. Обновите базу!"));
        EXPECT_EQ(lastCaption, QStringLiteral("Ошибка"));
        EXPECT_EQ(lastIcon, MessageIcon::Error);
        EXPECT_EQ(data.cinemaCount() + data.filmCount() + data.screeningCount() + data.dayCount, 0);
        // An empty model answers any search with -1.
        EXPECT_EQ(data.findScreening(-1, -1, pinned_), -1);
    }
}

TEST_F(CinemaLoad, MissingModuleOrFileAndWrongFormat)
{
    put(otherWriterPayload().bytes());
    // With the module's file gone from the folder, loading fails with a message naming it.
    QFile::remove(home_.file(QStringLiteral("logopak.dll")));
    const QByteArray before = readWholeFile(home_.file(QStringLiteral("cinema.dat")));
    CinemaData data;
    EXPECT_FALSE(loadCinemaData(data));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Файл logopak.dll поврежден или не найден.!"));
    EXPECT_EQ(lastCaption, QStringLiteral("Ошибка"));
    EXPECT_EQ(data.cinemaCount() + data.filmCount() + data.screeningCount() + data.dayCount, 0);
    // cinema.dat is left byte for byte as it was.
    EXPECT_EQ(readWholeFile(home_.file(QStringLiteral("cinema.dat"))), before) << "no file is changed";
}

TEST_F(CinemaLoad, MissingFileOrWrongFormatIsSilent)
{
    CinemaData data;
    // No cinema.dat at all, then a container written with packContainer's second argument 2: both
    // fail without a message.
    EXPECT_FALSE(loadCinemaData(data));
    writeWholeFile(home_.file(QStringLiteral("cinema.dat")), packContainer(otherWriterPayload().bytes(), 2));
    EXPECT_FALSE(loadCinemaData(data));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(CinemaLoad, FifoOrFolderIsRefusedWithoutWaiting)
{
    const QString path = home_.file(QStringLiteral("cinema.dat"));
    // A named pipe at the file's path. Loading must refuse it rather than wait for a writer, and a
    // folder at the same path is refused too.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CinemaData data;
    EXPECT_FALSE(loadCinemaData(data));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(loadCinemaData(data));
    EXPECT_EQ(shown, QStringList(2, QStringLiteral("Файл с данными поврежден. Обновите базу!")));
}

TEST_F(CinemaLoad, TextOverTheLongestIsDamaged)
{
    const QByteArray longest(64 * 1024, 'x');
    CinemaBytes p;
    p.word(1).cinema(7, 1, "cinema");
    // The description is 64 KiB plus one byte long.
    p.word(1).film(500, 2008, 90, "title", "drama", "RU", "cast", (longest + "x").constData());
    p.word(0);
    put(p.bytes());
    CinemaData data;
    EXPECT_FALSE(loadCinemaData(data));
    EXPECT_EQ(shown, QStringList(QStringLiteral("Файл с данными поврежден. Обновите базу!")));
}

TEST_F(CinemaLoad, RandomlyFlippedPayloadsNeverCrash)
{
    const QByteArray good = otherWriterPayload().bytes();
    // Seed 5, so each run flips the same bytes.
    QRandomGenerator random(5);
    const double today = oleDateFromParts(2008, 5, 25);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        int flips = 1 + static_cast<int>(random.bounded(4));
        for (int f = 0; f < flips; ++f)
            bad[random.bounded(static_cast<int>(bad.size()))] = static_cast<char>(random.bounded(256));
        CinemaData data;
        // The parser is called directly, with today fixed at 25 May.
        if (parseCinemaPayload(data, reinterpret_cast<const std::uint8_t*>(bad.constData()),
                               static_cast<std::size_t>(bad.size()), today)) {
            // Whatever a damaged payload yields, an accepted one keeps at most 40 days and
            // non-decreasing start times.
            ASSERT_LE(data.dayCount, 40);
            for (int i = 1; i < data.screeningCount(); ++i)
                ASSERT_LE(compareTimes(data.screenings[i - 1].start, data.screenings[i].start), 0);
        } else {
            // A refused payload leaves nothing behind.
            ASSERT_EQ(data.cinemaCount() + data.filmCount() + data.screeningCount() + data.dayCount, 0);
        }
    }
}

// The definition findScreening answers to: a walk from the first entry.
int walkForScreening(const CinemaData& data, long long film, long long cinema, double date)
{
    // The walk relies on the table being sorted by time. It stops at the first entry on or after
    // the next midnight (day + 86400 seconds) and returns the first entry on the day that matches;
    // -1 stands for any film or any cinema.
    const long long day = oleSeconds(oleDay(date));
    for (int i = 0; i < data.screeningCount(); ++i) {
        const Screening& s = data.screenings[i];
        if (oleSeconds(s.start) >= day + 86400)
            return -1;
        if ((film < 0 || s.film == film) && (cinema < 0 || s.cinema == cinema) && oleSeconds(oleDay(s.start)) == day)
            return i;
    }
    return -1;
}

TEST_F(CinemaLoad, FindScreeningAnswersAsTheWalkFromTheFirstEntry)
{
    QRandomGenerator random(11);
    CinemaSource source;
    // Cinema ids run 0, 3 and so on to 15, and film ids 0 to 800000 in steps of 100000.
    for (int c = 0; c < 6; ++c)
        source.cinemas.append({c * 3, 0, QStringLiteral("Cinema %1").arg(c)});
    for (int f = 0; f < 9; ++f)
        source.films.append({100000LL * f, 2000, 90, QStringLiteral("Film %1").arg(f), {}, {}, {}, {}});
    // Screenings may name cinema 18 or film 900000, which the lists lack, and those dated 24 May
    // fall before today. At least 250 must still be loaded.
    for (int i = 0; i < 400; ++i)
        source.screenings.append({3 * static_cast<int>(random.bounded(7)), 100000LL * random.bounded(10),
                                  QDate(2008, 5, 24).addDays(random.bounded(6)), static_cast<int>(random.bounded(24)),
                                  static_cast<int>(random.bounded(60))});
    QByteArray payload;
    QString error;
    ASSERT_TRUE(buildCinemaPayload(source, payload, &error)) << error.toStdString();
    put(payload);
    CinemaData data;
    ASSERT_TRUE(loadCinemaData(data));
    ASSERT_GT(data.screeningCount(), 250);
    for (int d = 0; d < 8; ++d) {
        // Days 23 to 30 May include days with no screenings in the table.
        double date = oleDateFromParts(2008, 5, 23 + d, static_cast<int>(random.bounded(24)), 0);
        // Film and cinema numbers run past the ids in use, and -1 stands for any.
        for (long long film = -1; film <= 10; ++film) {
            for (long long cinema = -1; cinema <= 20; ++cinema) {
                long long filmId = film < 0 ? -1 : film * 100000;
                ASSERT_EQ(data.findScreening(filmId, cinema, date), walkForScreening(data, filmId, cinema, date))
                    << d << " " << filmId << " " << cinema;
            }
        }
    }
    // The screenings of a pair come in table order.
    int seen = 0;
    double previous = 0;
    // forEachScreening must visit exactly the entries of film 300000 at cinema 6 on 26 May, in
    // ascending start time. The brute-force count below checks that none are missed.
    data.forEachScreening(300000, 6, oleDateFromParts(2008, 5, 26), [&](const Screening& s) {
        EXPECT_EQ(s.film, 300000u);
        EXPECT_EQ(s.cinema, 6);
        EXPECT_EQ(oleDay(s.start), oleDateFromParts(2008, 5, 26));
        EXPECT_GE(s.start, previous);
        previous = s.start;
        ++seen;
    });
    int expected = 0;
    for (const Screening& s : data.screenings)
        expected += s.film == 300000u && s.cinema == 6 && oleDay(s.start) == oleDateFromParts(2008, 5, 26);
    EXPECT_EQ(seen, expected);
}

}  // namespace
