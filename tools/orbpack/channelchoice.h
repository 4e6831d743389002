// The user's choice of channels for an import: a file of one channel a line
// (an XMLTV id or any display name), kept in its order. Feeds carry far more
// channels than a listing holds; the choice says which ones and in what order.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class ChannelChoice {
public:
    // Reads FILE: "#" starts a comment, blank lines are skipped. False with
    // the reason when it can't be read.
    bool load(const QString& path, QString* error);
    // The lines as they would stand in the file.
    void setLines(const QStringList& lines);

    bool isEmpty() const { return lines_.isEmpty(); }
    qsizetype size() const { return lines_.size(); }
    const QString& line(qsizetype i) const { return lines_[i].text; }

    // The position in the choice of the channel of this id and names, or -1
    // when no line names it. Each line picks one channel: the first of the
    // feed that matches it.
    int take(const QString& id, const QStringList& names);

    // The lines that matched no channel so far.
    QStringList unmatched() const;

    // Case, "ё"/"е" and the spaces around a name make no difference.
    static QString normalized(QStringView name);

private:
    struct Line {
        QString text;
        bool matched = false;
    };
    QList<Line> lines_;
    QHash<QString, QList<int>> index_;  // normalized text -> its lines
};

// The channels file's lines for a list of chosen names, with a heading.
QByteArray channelFileText(const QStringList& names);
