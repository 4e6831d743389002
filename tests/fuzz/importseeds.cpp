// importseeds: writes starting inputs for the jtv and jtvfiles targets, small
// JTV archives and channel files made here.
#include "jtvzip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Every seed time falls in the same month of the same year; only the day and the clock change.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// Titles in code page 1251.
const QByteArray kNews = "\xcd\xee\xe2\xee\xf1\xf2\xe8";                            // Новости
const QByteArray kFilm = "\xd5/\xf4 \xc2\xe5\xf1\xed\xe0";                            // Х/ф Весна
const QByteArray kSeries = "\xd2/\xf1 \xd3\xeb\xe8\xf6\xfb";                          // Т/с Улицы
const QByteArray kCartoon = "\xcc/\xf1  \xd1\xec\xe5\xf8\xe0\xf0\xe8\xea\xe8";      // М/с Смешарики

// "Первый" in code page 866, as archives without the UTF-8 flag name files.
const QByteArray kFirst = "\x8f\xa5\xe0\xa2\xeb\xa9";

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool jtvSeeds(const QString& dir)
{
    // The first channel's programmes are out of time order (23:50 comes before 21:00), and one
    // starts after midnight on the next day.
    const auto first = jtvFiles({{at(16, 6, 0), kNews}, {at(16, 23, 50), kFilm}, {at(16, 21, 0), kSeries},
                                 {at(17, 0, 15), kCartoon}});
    const auto music = jtvFiles({{at(17, 5, 52), "Hot music."}});
    // two.zip is deflated and carries code page 866 names without the UTF-8 flag. It includes a
    // non-JTV file, an upper-case .NDX, .pdt entries that follow their .ndx, and Lonely.ndx, which
    // has no .pdt. utf8.zip is stored, sets the UTF-8 flag and names its files inside a subfolder.
    return writeJtvZip(dir + QStringLiteral("/two.zip"), {{kFirst + ".ndx", first.first},
                                                          {"readme.txt", "hello"},
                                                          {"1HD.NDX", music.first},
                                                          {kFirst + ".pdt", first.second},
                                                          {"1HD.pdt", music.second},
                                                          {"Lonely.ndx", music.first}},
                       false, true)
        && writeJtvZip(dir + QStringLiteral("/utf8.zip"),
                       {{QStringLiteral("Канал/Россия 1.ndx").toUtf8(), first.first},
                        {QStringLiteral("Канал/Россия 1.pdt").toUtf8(), first.second}},
                       true, false);
}

// The layout of the jtvfiles target: the .ndx length, the .ndx, the .pdt.
QByteArray channelInput(const QPair<QByteArray, QByteArray>& files)
{
    QByteArray out;
    // The .ndx length goes first as two little-endian bytes. For four programmes the .ndx is 2 +
    // 4*12 = 50 bytes, written as 0x32 0x00.
    out += static_cast<char>(files.first.size() & 0xFF);
    out += static_cast<char>(files.first.size() >> 8 & 0xFF);
    return out + files.first + files.second;
}

bool jtvFilesSeeds(const QString& dir)
{
    // "four" holds the same four programmes as the zip seeds, and "one" holds a single programme
    // with an ASCII title.
    return write(dir + QStringLiteral("/four"),
                 channelInput(jtvFiles({{at(16, 6, 0), kNews}, {at(16, 23, 50), kFilm}, {at(16, 21, 0), kSeries},
                                        {at(17, 0, 15), kCartoon}})))
        && write(dir + QStringLiteral("/one"), channelInput(jtvFiles({{at(15, 5, 52), "Hot music."}})));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: importseeds jtv|jtvfiles DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    // Any first argument other than jtv writes the jtvfiles seeds.
    const bool ok = QByteArray(argv[1]) == "jtv" ? jtvSeeds(dir) : jtvFilesSeeds(dir);
    return ok ? 0 : 1;
}
