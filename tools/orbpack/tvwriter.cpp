/*
 * Turns a TvSource into the bytes of a chanels.dat payload, and reads a TvSource from its JSON
 * description. buildTvPayload first checks the counts against their fields. It then writes in one
 * pass: a day-count byte and eight-character dates, a channel-count byte and each channel's id,
 * logo and name, a two-byte programme count, then per block a type-1 record followed by its type-2
 * records. parseTvSourceJson only checks that dates and times can be read; buildTvPayload checks
 * the ranges.
 */
#include "orbpack/tvwriter.h"

#include "platform/codepage1251.h"
#include "tvdata/payloadreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Sets the reason only when the caller asked for one; returning false lets each check end with
// `return fail(...)`.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

bool appendCp1251Text(QByteArray& out, const QString& text, QString* error)
{
    // A text longer than the program reads is cut there (an XMLTV description
    // can be), so a written file always loads.
    const QStringView kept = QStringView(text).left(qsizetype(PayloadReader::kMaxTextBytes));
    // Each kept character becomes exactly one byte, so the character limit above is also the byte
    // limit of the written text.
    for (QChar c : kept) {
        std::uint8_t byte = 0;
        // A zero character is refused because the zero byte ends the text in the payload.
        if (c.unicode() == 0 || !unicodeToCp1251(c.unicode(), byte))
            return fail(error, QStringLiteral("the text \"%1\" holds \"%2\" (U+%3), which code page 1251 can't store")
                                   .arg(text, QString(c))
                                   .arg(c.unicode(), 4, 16, QLatin1Char('0')));
        out.append(static_cast<char>(byte));
    }
    out.append('\0');
    return true;
}

bool buildTvPayload(const TvSource& source, QByteArray& out, QString* error)
{
    out.clear();
    // All three counts are checked before any byte is written, so each fits its field: one byte
    // for days and for channels, two bytes for programmes.
    if (source.days.size() > 40)
        return fail(error, QStringLiteral("%1 days: a listing holds at most 40").arg(source.days.size()));
    if (source.channels.size() > 255)
        return fail(error, QStringLiteral("%1 channels: a listing holds at most 255").arg(source.channels.size()));
    qsizetype programmes = 0;
    for (const TvSourceBlock& block : source.blocks)
        programmes += block.items.size();
    if (programmes > 65535)
        return fail(error, QStringLiteral("%1 programmes: a listing holds at most 65535").arg(programmes));

    out.append(static_cast<char>(source.days.size()));
    for (const QDate& day : source.days) {
        if (!day.isValid() || day.year() < 2000 || day.year() > 2099)
            return fail(error, QStringLiteral("the day %1 is not a date of 2000-2099").arg(day.toString(Qt::ISODate)));
        // The two-digit year is why only 2000-2099 is allowed; for example, 2026-12-16 is written
        // as "16.12.26".
        out.append(day.toString(QStringLiteral("dd.MM.yy")).toLatin1());
    }
    out.append(static_cast<char>(source.channels.size()));
    for (const TvSourceChannel& channel : source.channels) {
        if (channel.id < 0 || channel.id > 255 || channel.logo < 0 || channel.logo > 255)
            return fail(error, QStringLiteral("channel \"%1\": id and logo must be 0-255").arg(channel.name));
        out.append(static_cast<char>(channel.id));
        out.append(static_cast<char>(channel.logo));
        if (!appendCp1251Text(out, channel.name, error))
            return false;
    }
    // The count is stored low byte first: 300 programmes give 0x2C then 0x01.
    out.append(static_cast<char>(programmes & 0xFF));
    out.append(static_cast<char>(programmes >> 8));
    for (const TvSourceBlock& block : source.blocks) {
        // A block's day is a 1-based index into the day table, so with three days only 1, 2 and 3
        // pass.
        if (block.day < 1 || block.day > source.days.size() || block.channelId < 0 || block.channelId > 255)
            return fail(error, QStringLiteral("a programme block names day %1 and channel %2, which the listing lacks")
                                   .arg(block.day)
                                   .arg(block.channelId));
        // The type byte tells a block's header (1) from one of its programmes (2).
        out.append('\1');
        out.append(static_cast<char>(block.day));
        out.append(static_cast<char>(block.channelId));
        for (const TvSourceItem& item : block.items) {
            if (item.hour < 0 || item.hour > 23 || item.minute < 0 || item.minute > 59 || item.category < 0
                || item.category > 255)
                return fail(error, QStringLiteral("\"%1\": a time of 00:00-23:59 and a category of 0-255 are needed")
                                       .arg(item.text));
            out.append('\2');
            out.append(static_cast<char>(item.hour));
            out.append(static_cast<char>(item.minute));
            out.append(static_cast<char>(item.category));
            if (!appendCp1251Text(out, item.text, error))
                return false;
        }
    }
    return true;
}

bool parseTvSourceJson(const QByteArray& json, TvSource& source, QString* error)
{
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject())
        return fail(error, QStringLiteral("not a JSON object: %1").arg(parseError.errorString()));
    QJsonObject root = doc.object();
    // The source is reset only once the JSON has parsed; after a later failure it holds what was
    // read up to that point.
    source = TvSource{};
    for (const QJsonValue& day : root.value(QStringLiteral("days")).toArray()) {
        QDate date = QDate::fromString(day.toString(), Qt::ISODate);
        if (!date.isValid())
            return fail(error, QStringLiteral("\"%1\" is not a date YYYY-MM-DD").arg(day.toString()));
        source.days.append(date);
    }
    for (const QJsonValue& value : root.value(QStringLiteral("channels")).toArray()) {
        QJsonObject o = value.toObject();
        // A missing id or logo becomes -1, which buildTvPayload rejects; a missing name becomes
        // empty.
        source.channels.append({o.value(QStringLiteral("id")).toInt(-1), o.value(QStringLiteral("logo")).toInt(-1),
                                o.value(QStringLiteral("name")).toString()});
    }
    // The hour may have one digit ("6:00"). Ranges are not checked here, so "25:00" parses and is
    // refused later by buildTvPayload.
    static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    for (const QJsonValue& value : root.value(QStringLiteral("programmes")).toArray()) {
        QJsonObject o = value.toObject();
        TvSourceBlock block;
        // A missing day or channel becomes -1, so the block fails the checks in buildTvPayload.
        block.day = o.value(QStringLiteral("day")).toInt(-1);
        block.channelId = o.value(QStringLiteral("channel")).toInt(-1);
        for (const QJsonValue& itemValue : o.value(QStringLiteral("items")).toArray()) {
            QJsonObject i = itemValue.toObject();
            QString at = i.value(QStringLiteral("time")).toString();
            auto match = time.match(at);
            if (!match.hasMatch())
                return fail(error, QStringLiteral("\"%1\" is not a time HH:MM").arg(at));
            block.items.append({match.captured(1).toInt(), match.captured(2).toInt(),
                                i.value(QStringLiteral("category")).toInt(0), i.value(QStringLiteral("text")).toString()});
        }
        source.blocks.append(block);
    }
    return true;
}
