// Writing chanels.dat payloads: the day table, the channels and the
// programme records in code page 1251.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

struct TvSourceChannel {
    int id = 0;
    int logo = 0;
    QString name;
};

struct TvSourceItem {
    int hour = 0;
    int minute = 0;
    int category = 0;
    QString text;
};

// The programmes of one channel on one day: a type-1 record and its type-2
// records.
struct TvSourceBlock {
    int day = 1;  // 1 = first day of the table
    int channelId = 0;
    QList<TvSourceItem> items;
};

struct TvSource {
    QList<QDate> days;
    QList<TvSourceChannel> channels;
    QList<TvSourceBlock> blocks;
};

// Appends the text in code page 1251 and its zero byte; false with a reason
// when the code page can't hold one of its characters.
bool appendCp1251Text(QByteArray& out, const QString& text, QString* error);

// The payload of the source; false with a reason (a text code page 1251
// can't hold, a count the layout can't store) when it can't be written.
bool buildTvPayload(const TvSource& source, QByteArray& payload, QString* error);

// Reads the JSON description of a listing:
// {"days": ["2026-12-16", ...],
//  "channels": [{"id": 1, "logo": 0, "name": "..."}, ...],
//  "programmes": [{"day": 1, "channel": 1,
//                  "items": [{"time": "06:00", "category": 0, "text": "..."}, ...]}, ...]}
bool parseTvSourceJson(const QByteArray& json, TvSource& source, QString* error);
