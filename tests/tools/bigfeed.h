// A feed the size real ones have: 2,000 channels sorted by id, a week of
// programmes each (about 40 MB of XMLTV), with the channels people watch
// near its end, past the 255 a listing holds.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

struct BigFeed {
    static constexpr int kChannels = 2000;
    // The channels near the end: their ids and Russian names.
    static QStringList watchedIds() { return {QStringLiteral("ch1990"), QStringLiteral("ch1995"), QStringLiteral("ch1999")}; }
    static QStringList watchedNames()
    {
        return {QStringLiteral("Первый канал"), QStringLiteral("Россия 1"), QStringLiteral("НТВ")};
    }

    static QString nameOf(int c)
    {
        const int watched = watchedIds().indexOf(QStringLiteral("ch%1").arg(c));
        return watched >= 0 ? watchedNames()[watched] : QStringLiteral("Канал %1").arg(c);
    }

    // perDay programmes a channel a day for `days` days from `from`.
    static QByteArray xml(QDate from, int days = 7, int perDay = 10, int channels = kChannels)
    {
        QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bigfeed\">\n";
        for (int c = 0; c < channels; ++c)
            out += "<channel id=\"ch" + QByteArray::number(c) + "\"><display-name lang=\"ru\">" + nameOf(c).toUtf8()
                + "</display-name><display-name>CH " + QByteArray::number(c) + "</display-name></channel>\n";
        for (int c = 0; c < channels; ++c) {
            for (int d = 0; d < days; ++d) {
                const QByteArray day = from.addDays(d).toString(QStringLiteral("yyyyMMdd")).toLatin1();
                for (int p = 0; p < perDay; ++p) {
                    const int minutes = p * (1440 / perDay);
                    out += "<programme start=\"" + day + QByteArray::number(100 + minutes / 60).right(2)
                        + QByteArray::number(100 + minutes % 60).right(2) + "00 +0300\" channel=\"ch"
                        + QByteArray::number(c) + "\"><title lang=\"ru\">Передача " + QByteArray::number(p)
                        + "</title><desc lang=\"ru\">Описание передачи номер " + QByteArray::number(p)
                        + " на канале " + QByteArray::number(c) + ", достаточно длинное для настоящей программы "
                          "передач.</desc></programme>\n";
                }
            }
        }
        return out + "</tv>\n";
    }
};
