/*
 * Reads a cinema listing from its JSON description and turns it into the cinema.dat payload.
 * parseCinemaSourceJson fills a CinemaSource, giving defaults to absent fields; it checks only the
 * JSON shape, the dates and the time syntax. buildCinemaPayload then checks each range the layout
 * needs. It writes cinemas, films and screenings, each section led by its 16-bit count, with
 * numbers little-endian and texts in code page 1251. Screenings go out sorted by start time,
 * whatever order the JSON gave.
 */
#include "orbpack/cinemawriter.h"

#include "orbpack/tvwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace {

// Sets the reason when the caller asked for one and returns false, so a check can end with return
// fail(...).
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// A 16-bit little-endian word: 0x1234 becomes the bytes 0x34, 0x12. Bits above 16 are dropped.
void appendWord(QByteArray& out, unsigned value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8 & 0xFF));
}

}  // namespace

bool buildCinemaPayload(const CinemaSource& source, QByteArray& out, QString* error)
{
    out.clear();
    // Counts are checked before anything is written, because each is stored in one 16-bit word.
    if (source.cinemas.size() > 65535 || source.films.size() > 65535 || source.screenings.size() > 65535)
        return fail(error, QStringLiteral("%1 cinemas, %2 films, %3 screenings: a listing holds at most 65535 of each")
                               .arg(source.cinemas.size())
                               .arg(source.films.size())
                               .arg(source.screenings.size()));

    appendWord(out, static_cast<unsigned>(source.cinemas.size()));
    for (const CinemaSourceCinema& cinema : source.cinemas) {
        if (cinema.id < 0 || cinema.id > 65535 || cinema.second < 0 || cinema.second > 65535)
            return fail(error, QStringLiteral("cinema \"%1\": id and second number must be 0-65535").arg(cinema.name));
        appendWord(out, static_cast<unsigned>(cinema.id));
        appendWord(out, static_cast<unsigned>(cinema.second));
        if (!appendCp1251Text(out, cinema.name, error))
            return false;
    }

    appendWord(out, static_cast<unsigned>(source.films.size()));
    for (const CinemaSourceFilm& film : source.films) {
        if (film.id < 0 || film.id > 0xFFFFFFFFLL || film.year < 0 || film.year > 65535 || film.length < 0
            || film.length > 255)
            return fail(error, QStringLiteral("film \"%1\": id 0-4294967295, year 0-65535 and length 0-255 are needed")
                                   .arg(film.title));
        // The 32-bit film id is stored as two words, low first: id 70000 (0x11170) gives 0x1170,
        // then 0x0001.
        appendWord(out, static_cast<unsigned>(film.id & 0xFFFF));
        appendWord(out, static_cast<unsigned>(film.id >> 16));
        appendWord(out, static_cast<unsigned>(film.year));
        out.append(static_cast<char>(film.length));
        // The five texts follow the numbers in this fixed order.
        for (const QString* text : {&film.title, &film.genre, &film.country, &film.cast, &film.description}) {
            if (!appendCp1251Text(out, *text, error))
                return false;
        }
    }

    const QList<CinemaSourceScreening>& screenings = source.screenings;
    std::vector<int> order(static_cast<size_t>(screenings.size()));
    std::iota(order.begin(), order.end(), 0);
    // A key in minutes from the Julian day: 10:30 on a day is 30 after 10:00 that day and 1440
    // after 10:30 the day before.
    auto minuteOf = [&](int i) {
        const CinemaSourceScreening& s = screenings[i];
        return s.date.toJulianDay() * 1440 + s.hour * 60 + s.minute;
    };
    // Only indices are sorted. stable_sort keeps screenings with the same start in their source
    // order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return minuteOf(a) < minuteOf(b); });

    appendWord(out, static_cast<unsigned>(screenings.size()));
    for (int i : order) {
        const CinemaSourceScreening& s = screenings[i];
        // The year bound keeps the two-digit year written below unambiguous.
        if (!s.date.isValid() || s.date.year() < 2000 || s.date.year() > 2099 || s.hour < 0 || s.hour > 23
            || s.minute < 0 || s.minute > 59)
            return fail(error, QStringLiteral("a screening needs a date of 2000-2099 and a time of 00:00-23:59"));
        if (s.cinema < 0 || s.cinema > 65535 || s.film < 0 || s.film > 0xFFFFFFFFLL)
            return fail(error, QStringLiteral("a screening names cinema %1 and film %2, ids the layout can't hold")
                                   .arg(s.cinema)
                                   .arg(s.film));
        appendWord(out, static_cast<unsigned>(s.cinema));
        appendWord(out, static_cast<unsigned>(s.film & 0xFFFF));
        appendWord(out, static_cast<unsigned>(s.film >> 16));
        // Eight Latin-1 bytes such as "16.12.26" for 2026-12-16, then the hour and the minute as
        // single bytes.
        out.append(s.date.toString(QStringLiteral("dd.MM.yy")).toLatin1());
        out.append(static_cast<char>(s.hour));
        out.append(static_cast<char>(s.minute));
    }
    return true;
}

bool parseCinemaSourceJson(const QByteArray& json, CinemaSource& source, QString* error)
{
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // An array or a syntax error both land here. source is left untouched, because it is reset
    // only after this check.
    if (!doc.isObject())
        return fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
    QJsonObject root = doc.object();
    source = CinemaSource{};
    auto text = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    for (const QJsonValue& value : root.value(QStringLiteral("cinemas")).toArray()) {
        QJsonObject o = value.toObject();
        // An absent id reads as -1, which buildCinemaPayload rejects. An absent second number is
        // 0, and an absent name is empty.
        source.cinemas.append({o.value(QStringLiteral("id")).toInt(-1), o.value(QStringLiteral("second")).toInt(0),
                               text(o, "name")});
    }
    for (const QJsonValue& value : root.value(QStringLiteral("films")).toArray()) {
        QJsonObject o = value.toObject();
        CinemaSourceFilm film;
        // toInteger, because film ids reach 4294967295, beyond int.
        film.id = o.value(QStringLiteral("id")).toInteger(-1);
        film.year = o.value(QStringLiteral("year")).toInt(0);
        film.length = o.value(QStringLiteral("length")).toInt(0);
        film.title = text(o, "title");
        film.genre = text(o, "genre");
        film.country = text(o, "country");
        film.cast = text(o, "cast");
        film.description = text(o, "description");
        source.films.append(film);
    }
    // Hours of one or two digits pass ("9:05" gives 9 and 5). Ranges such as "25:70" are left to
    // buildCinemaPayload.
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    for (const QJsonValue& value : root.value(QStringLiteral("screenings")).toArray()) {
        QJsonObject o = value.toObject();
        QDate date = QDate::fromString(text(o, "date"), Qt::ISODate);
        // A bad date fails the whole parse, even for an entry with no times.
        if (!date.isValid())
            return fail(error, QStringLiteral("\"%1\" is not a date YYYY-MM-DD").arg(text(o, "date")));
        for (const QJsonValue& at : o.value(QStringLiteral("times")).toArray()) {
            auto match = time.match(at.toString());
            if (!match.hasMatch())
                return fail(error, QStringLiteral("\"%1\" is not a time HH:MM").arg(at.toString()));
            // Each time of an entry becomes its own screening with the entry's cinema, film and
            // date: "times": ["10:00", "12:30"] gives two.
            source.screenings.append({o.value(QStringLiteral("cinema")).toInt(-1),
                                      o.value(QStringLiteral("film")).toInteger(-1), date, match.captured(1).toInt(),
                                      match.captured(2).toInt()});
        }
    }
    return true;
}
