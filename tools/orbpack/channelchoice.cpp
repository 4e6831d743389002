/*
 * Loads a list of chosen channels, one per line, indexes each line by its normalized text, and
 * lets an import claim lines as it meets the feed's channels. take marks a line as matched, so
 * each line goes to one channel, and unmatched reports the rest. setLines, or load which calls it,
 * must run first, and it clears all earlier matches.
 */
#include "orbpack/channelchoice.h"

#include <QFile>

namespace {

// Far more than a feed has channels; a larger file is no channel list.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

}  // namespace

// "  Ёлка " and "елка" give the same key.
QString ChannelChoice::normalized(QStringView name)
{
    QString text = name.trimmed().toString().toCaseFolded();
    text.replace(u'ё', u'е');
    return text;
}

bool ChannelChoice::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("can't read the channel list %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("the channel list %1 is larger than 4 MB, far more than any list of channels").arg(path);
        return false;
    }
    QStringList lines;
    // A \r left by Windows line endings is removed by the trim in setLines.
    for (const QByteArray& raw : file.readAll().split('\n'))
        lines << QString::fromUtf8(raw);
    setLines(lines);
    return true;
}

void ChannelChoice::setLines(const QStringList& lines)
{
    lines_.clear();
    index_.clear();
    for (const QString& raw : lines) {
        QString text = raw;
        if (const qsizetype hash = text.indexOf(u'#'); hash >= 0)
            text.truncate(hash);
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        // Lines with the same normalized text share a key, and their positions are stored in
        // ascending order.
        index_[normalized(text)].append(static_cast<int>(lines_.size()));
        lines_.append({text, false});
    }
}

// The id and every name are each looked up for their first unmatched line, and the lowest of these
// wins. With lines "ОРТ", "Первый", "ОРТ", two channels named ОРТ get 0 and then 2.
int ChannelChoice::take(const QString& id, const QStringList& names)
{
    int best = -1;
    auto consider = [&](const QString& name) {
        auto it = index_.constFind(normalized(name));
        if (it == index_.constEnd())
            return;
        for (int line : it.value()) {
            if (!lines_[line].matched && (best < 0 || line < best)) {
                best = line;
                break;
            }
        }
    };
    if (!id.isEmpty())
        consider(id);
    for (const QString& name : names)
        consider(name);
    if (best >= 0)
        lines_[best].matched = true;
    return best;
}

QStringList ChannelChoice::unmatched() const
{
    QStringList out;
    for (const Line& line : lines_)
        if (!line.matched)
            out << line.text;
    return out;
}

// Each name is written as UTF-8 on its own line after the heading, ready for load to read back.
QByteArray channelFileText(const QStringList& names)
{
    QByteArray text = "# Channels of the listing, in its order: an XMLTV id or a display name a line.\n";
    for (const QString& name : names)
        text += name.toUtf8() + '\n';
    return text;
}
