/*
 * The cinema commands of orbpack. cinema-build turns a JSON description into a packed cinema.dat.
 * The dump command loads a cinema.dat and prints it as tab-separated lines. Loading errors reach
 * the dump only through the message sink it installs, so that sink is set before loading.
 */
#include "orbpack/cinematool.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/dumpformat.h"
#include "platform/messages.h"
#include "tvdata/datafile.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

bool isCinemaFileName(const QString& path)
{
    // Only the last path component is compared, and case counts: "/x/cinema.dat" matches,
    // "Cinema.dat" does not.
    return QFileInfo(path).fileName() == QLatin1String("cinema.dat");
}

int cinemaBuildCommand(const QStringList& args)
{
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: orbpack cinema-build SOURCE.json OUT.dat\n");
        return 2;
    }
    // Parsing and packing are chained with &&, so a JSON error stops before any payload is built,
    // and its reason goes back through error.
    return buildContainerFromJson(args, [](const QByteArray& json, QByteArray& payload, QString* error) {
        CinemaSource source;
        return parseCinemaSourceJson(json, source, error) && buildCinemaPayload(source, payload, error);
    });
}

int cinemaDumpCommand(const QStringList& args)
{
    QString failure;
    // The loader reports failures as messages; the last one becomes the reason printed below.
    setMessageSink([&failure](const QString& text, const QString&, MessageIcon) { failure = text; });
    String name = useFolderOf(args.value(0));
    CinemaData data;
    if (!loadCinemaData(data, name.text())) {
        // With no message, the file is read again only to name its status.
        if (failure.isEmpty())
            failure = QString::fromLatin1(dataFileStatusName(loadDataFile(name.text()).status));
        std::fprintf(stderr, "orbpack: %s: %s\n", qPrintable(args.value(0)), qPrintable(failure));
        return 1;
    }
    // Written whole at the end, so that a failed write is seen with its reason.
    QString text;
    QTextStream out(&text);
    for (int d = 0; d < data.dayCount; ++d)
        out << "day\t" << d + 1 << '\t' << dateText(data.days[d], false) << '\n';
    for (int c = 0; c < data.cinemaCount(); ++c) {
        const Cinema& cinema = data.cinemas[c];
        out << "cinema\t" << c << '\t' << cinema.id << '\t' << escaped(cinema.name, cinema.nameLength) << '\n';
    }
    for (int f = 0; f < data.filmCount(); ++f) {
        const Film& film = data.films[f];
        out << "film\t" << f << '\t' << film.id << '\t' << film.year << '\t' << film.length;
        for (const PoolText* text : {&film.title, &film.genre, &film.production, &film.cast, &film.description})
            out << '\t' << escaped(text->text, text->length);
        out << '\n';
    }
    for (const Screening& s : data.screenings)
        out << "screening\t" << s.cinema << '\t' << s.film << '\t' << dateText(s.start, true) << '\n';
    out.flush();
    return writeDump(text);
}
