/*
 * Turns a JSON feed of cinema screenings into a cinema listing. readCinemaJson checks every entry
 * of "data" and gathers cinemas and films by their ids. It then keeps only days in the range asked
 * for and in 2000–2099, cut to what one listing holds, and numbers from 1 the cinemas and films
 * that show on the kept days. cinemaJsonCommand reads the feed from a file, URL or standard input
 * and runs the parse. It prints the notes, builds the payload and writes it only when it holds a
 * screening.
 */
#include "orbpack/cinemajson.h"

#include "cinema/cinemaloader.h"
#include "orbpack/containerwriter.h"
#include "orbpack/importinput.h"
#include "orbpack/importtext.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// 40 days and 65,535 screenings are the most one listing holds, as the notes below tell the user.
constexpr int kMaxDays = 40;
constexpr int kMaxCount = 65535;
// A city's week of showtimes is a few hundred kilobytes.
constexpr qint64 kMaxFeed = 64 * 1024 * 1024;

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// A text field that may come as a string or a number ("cinema_id": "81").
QString field(const QJsonObject& o, const char* key)
{
    QJsonValue v = o.value(QLatin1String(key));
    // A number is written as an integer, so 81 and "81" give the same key; any other type gives an
    // empty string.
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

// "1445" or "14:45" as minutes after midnight, or -1.
int minutesOf(const QString& time)
{
    // "14:45" and "1445" both give 885, "945" gives 585, and "12", "2460" and "1275" give -1.
    QString digits = time.trimmed();
    digits.remove(u':');
    bool ok = false;
    int value = digits.toInt(&ok);
    if (!ok || digits.size() < 3 || digits.size() > 4 || value / 100 > 23 || value % 100 > 59)
        return -1;
    return value / 100 * 60 + value % 100;
}

// One screening. Its cinema and film are positions in the lists built while reading, and its day
// is a Julian day number.
struct Showing {
    int cinema;  // position in the cinema list
    int film;    // position in the film list
    qint64 day;
    int minutes;
};

}  // namespace

bool readCinemaJson(const QByteArray& json, QDate from, int days, const LogoMap& logos, Cp1251Fitter& fitter,
                    CinemaSource& source, QStringList& notes, QString* error)
{
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // On a parse error, the message and the byte offset go to the user.
    if (doc.isNull())
        return fail(error, QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonValue data = doc.object().value(QLatin1String("data"));
    if (!doc.isObject() || !data.isArray())
        return fail(error, QStringLiteral("not a showtimes feed: a top-level object with a \"data\" list of screenings "
                                          "is needed"));

    QList<QJsonObject> cinemas, films;
    QHash<QString, int> cinemaIndex, filmIndex;
    QList<Showing> showings;
    const QJsonArray entries = data.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A non-object entry reads as an empty object, but the first check below reports it as a
        // non-object before any of its fields.
        const QJsonObject e = entries[i].toObject();
        const QString cinemaKey = field(e, "cinema_id"), filmKey = field(e, "movie_id");
        const QDate date = QDate::fromString(field(e, "date"), Qt::ISODate);
        const int minutes = minutesOf(field(e, "time"));
        // Fields are checked in this order, and only the first one missing is reported, with
        // entries numbered from 1.
        const char* missing = !entries[i].isObject() ? "an object"
            : cinemaKey.isEmpty()                    ? "\"cinema_id\""
            : filmKey.isEmpty()                      ? "\"movie_id\""
            : field(e, "cinema_name").isEmpty()      ? "\"cinema_name\""
            : field(e, "movie_name").isEmpty()       ? "\"movie_name\""
            : !date.isValid()                        ? "\"date\" as YYYY-MM-DD"
            : minutes < 0                            ? "\"time\" as HHMM"
                                                     : nullptr;
        if (missing)
            return fail(error, QStringLiteral("screening %1 of \"data\" lacks %2").arg(i + 1).arg(QLatin1String(missing)));
        // A film's or cinema's details come from its first screening; what
        // that one lacks, a later one may give.
        auto place = [](QHash<QString, int>& index, QList<QJsonObject>& list, const QString& key, const QJsonObject& o) {
            // A known key keeps its position and only fills the fields that are null, missing, an
            // empty string or an empty list; a new key is appended at the next position.
            auto it = index.constFind(key);
            if (it != index.constEnd()) {
                QJsonObject& known = list[it.value()];
                for (auto field = o.constBegin(); field != o.constEnd(); ++field) {
                    const QJsonValue have = known.value(field.key());
                    if (have.isNull() || have.isUndefined() || (have.isString() && have.toString().isEmpty())
                        || (have.isArray() && have.toArray().isEmpty()))
                        known.insert(field.key(), field.value());
                }
                return it.value();
            }
            index.insert(key, static_cast<int>(list.size()));
            list.append(o);
            return static_cast<int>(list.size() - 1);
        };
        showings.append({place(cinemaIndex, cinemas, cinemaKey, e), place(filmIndex, films, filmKey, e),
                         date.toJulianDay(), minutes});
    }

    // Days: the range asked for, the years the layout writes, at most 40 of
    // them, then as many as 65,535 screenings allow.
    const qint64 first = from.isValid() ? from.toJulianDay() : std::numeric_limits<qint64>::min();
    const qint64 last = from.isValid() && days > 0 ? first + days - 1 : std::numeric_limits<qint64>::max();
    // The Julian days of the first and last day the listing's years can hold.
    const qint64 yearStart = QDate(2000, 1, 1).toJulianDay(), yearEnd = QDate(2099, 12, 31).toJulianDay();
    QMap<qint64, int> perDay;
    int outside = 0, unwritable = 0;
    for (const Showing& s : showings) {
        if (s.day < first || s.day > last)
            ++outside;
        else if (s.day < yearStart || s.day > yearEnd)
            ++unwritable;
        else
            ++perDay[s.day];
    }
    if (outside)
        notes << QStringLiteral("%1 outside the days asked for not imported").arg(countText(outside, "screening", "screenings"));
    if (unwritable)
        notes << QStringLiteral("left out %1 on days before 2000 or after 2099, which a listing can't hold")
                     .arg(countText(unwritable, "screening", "screenings"));
    QList<qint64> dayList = perDay.keys();
    qsizetype keep = 0;
    qint64 total = 0;
    // Days go in date order, and the loop stops at the first day that would pass 40 days or 65,535
    // screenings. With 30,000, 30,000 and 10,000 screenings on three days, the third would make
    // 70,000, so it and every later day are left out, even smaller ones.
    while (keep < dayList.size() && keep < kMaxDays && total + perDay.value(dayList[keep]) <= kMaxCount)
        total += perDay.value(dayList[keep++]);
    if (keep < dayList.size()) {
        int dropped = 0;
        for (qsizetype d = keep; d < dayList.size(); ++d)
            dropped += perDay.value(dayList[d]);
        // The note names the 40-day limit when that is what stopped the loop, and the screening
        // limit otherwise.
        notes << QStringLiteral("left out %1 (%2, %3): a listing holds at most %4")
                     .arg(countText(dayList.size() - keep, "day", "days"), daySpanText(dayList[keep], dayList.back()),
                          countText(dropped, "screening", "screenings"),
                          keep == kMaxDays ? QStringLiteral("40 days") : QStringLiteral("65,535 screenings"));
    }
    // With no day kept, the first kept day is above the last, so every screening is skipped below.
    const qint64 lastKept = keep ? dayList[keep - 1] : std::numeric_limits<qint64>::min();
    const qint64 firstKept = keep ? dayList[0] : std::numeric_limits<qint64>::max();

    // Cinemas and films that show in the kept days, numbered from 1.
    source = CinemaSource{};
    QHash<int, int> cinemaId, filmId;
    for (const Showing& s : showings) {
        if (s.day < firstKept || s.day > lastKept || s.day < first || s.day > last)
            continue;
        if (!cinemaId.contains(s.cinema)) {
            const QJsonObject& o = cinemas[s.cinema];
            const QString name = fitter.fit(field(o, "cinema_name"));
            // Numbers follow the order of each cinema's first kept screening, starting at 1.
            cinemaId.insert(s.cinema, static_cast<int>(source.cinemas.size() + 1));
            // The entry's second number is not shown by the program; it
            // carries the logo the map gives the cinema.
            source.cinemas.append({static_cast<int>(source.cinemas.size() + 1), logos.logoFor(name), name});
        }
        if (!filmId.contains(s.film)) {
            const QJsonObject& o = films[s.film];
            CinemaSourceFilm film;
            film.id = source.films.size() + 1;
            film.title = fitter.fit(field(o, "movie_name"));
            QStringList genres;
            // Genres may be strings or objects whose values are the names; empty ones are dropped
            // and the rest are joined with commas.
            for (const QJsonValue& g : o.value(QLatin1String("movie_genres")).toArray()) {
                if (g.isObject()) {
                    for (const QJsonValue& name : g.toObject())
                        genres << name.toString();
                } else {
                    genres << g.toString();
                }
            }
            genres.removeAll(QString());
            film.genre = fitter.fit(genres.join(QStringLiteral(", ")));
            film.country = fitter.fit(field(o, "movie_country"));
            // A missing or non-numeric year becomes 0.
            film.year = std::clamp(o.value(QLatin1String("movie_year")).toInt(0), 0, 65535);
            const int length = o.value(QLatin1String("movie_duration")).toInt(0);
            // A longer run is noted with the film's title and then clamped to 255.
            if (length > 255)
                notes << QStringLiteral("\"%1\" runs %2 minutes; a listing holds at most 255").arg(film.title).arg(length);
            film.length = std::clamp(length, 0, 255);
            const QString age = fitter.fit(field(o, "movie_age"));
            // An age rating becomes the film's description.
            if (!age.isEmpty())
                film.description = QStringLiteral("Возрастное ограничение: %1.").arg(age);
            filmId.insert(s.film, static_cast<int>(film.id));
            source.films.append(film);
        }
        QDate date = QDate::fromJulianDay(s.day);
        // 885 minutes become 14 hours and 45 minutes.
        source.screenings.append({cinemaId.value(s.cinema), filmId.value(s.film), date, s.minutes / 60, s.minutes % 60});
    }
    return true;
}

int cinemaJsonCommand(const QStringList& args)
{
    ImportOptions options;
    QString error;
    if (!parseImportOptions(args, OptionRange, options, &error)) {
        printError(error);
        std::fprintf(stderr, "usage: orbpack cinema-json FILE.json|URL|- OUT.dat [--from YYYY-MM-DD] [--days N] [--logos FILE]\n");
        return 2;
    }
    LogoMap logos;
    if (!loadLogoMap(options, logos, &error)) {
        printError(QStringLiteral("can't read the logo map %1").arg(error));
        return 1;
    }
    ImportInput input("cinema-json", options, args);
    // A result of 0 or more means the input can't be used and is returned as the exit code.
    if (int code = input.open(); code >= 0)
        return code;
    // The document is parsed whole, so it is bounded first.
    QByteArray json;
    // Reading in 64 KB pieces and checking before each append keeps the buffer within 64 MB even
    // for endless input.
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 n; (n = input.device().read(chunk.data(), chunk.size())) > 0;) {
        if (json.size() + n > kMaxFeed) {
            printError(QStringLiteral("%1: the feed is larger than %2 MB, far more than any cinema listing")
                           .arg(input.shown())
                           .arg(kMaxFeed / (1024 * 1024)));
            return 1;
        }
        json.append(chunk.constData(), n);
    }
    // A read error ends the loop just as the end of input does, so it is checked on its own.
    if (input.device().failed()) {
        printError(QStringLiteral("%1: %2").arg(input.shown(), input.device().failure()));
        return 1;
    }
    Cp1251Fitter fitter;
    CinemaSource source;
    QStringList notes;
    if (!readCinemaJson(json, options.from, options.days, logos, fitter, source, notes, &error)) {
        printError(QStringLiteral("%1: %2").arg(input.shown(), error));
        return 1;
    }
    if (!fitter.report().isEmpty())
        notes << fitter.report();
    // Notes are printed only after the whole parse has succeeded, each prefixed with the input's
    // name.
    for (const QString& note : notes)
        printError(QStringLiteral("%1: %2").arg(input.shown(), note));
    QByteArray payload;
    if (!buildCinemaPayload(source, payload, &error)) {
        printError(QStringLiteral("can't write %1: %2").arg(options.output, error));
        return 1;
    }
    // A listing without a screening would wipe the one it replaces.
    if (cinemaListingContent(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                             static_cast<std::size_t>(payload.size()), 0)
        != ListingContent::Listings) {
        printError(QStringLiteral("%1 holds no screening; %2 left as it is").arg(input.shown(), options.output));
        return 1;
    }
    if (!writeContainerFile(options.output, payload, 3, &error)) {
        printError(QStringLiteral("can't write %1: %2").arg(options.output, error));
        return 1;
    }
    // Success prints the output path and the counts to standard output; every failure above
    // returns 1, and bad options return 2.
    std::printf("%s: %s, %s, %s\n", options.output.toUtf8().constData(),
                countText(source.cinemas.size(), "cinema", "cinemas").toUtf8().constData(),
                countText(source.films.size(), "film", "films").toUtf8().constData(),
                countText(source.screenings.size(), "screening", "screenings").toUtf8().constData());
    input.remember();
    return 0;
}
