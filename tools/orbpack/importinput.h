// The input side of an import command: the feed opened as a stream, and the
// cache beside OUT that makes a second request of an unchanged URL transfer
// nothing.
#pragma once

#include "orbpack/feedinput.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct ImportOptions;

class ImportInput {
public:
    // `args` is the command line after the command's name; it keys the cache,
    // so other options make the next run import again.
    ImportInput(const char* command, const ImportOptions& options, const QStringList& args);

    // Opens the feed. -1 when it is ready to read; otherwise the exit code,
    // said on the terminal: 0 when the URL is unchanged since the import that
    // wrote OUT, 1 when it can't be read.
    int open();

    FeedInput& device() { return input_; }
    // The feed as messages name it (a URL's user:password masked).
    const QString& shown() const { return shown_; }
    // After OUT was written: keeps the answer's validators for the next run.
    void remember();

private:
    QString cachePath() const;
    QByteArray key() const;

    FeedInput input_;
    QString source_;
    QString output_;
    QString shown_;
    QString command_;
    QStringList args_;
    QString channels_;
};

// The SHA-256 of a file's bytes in hex, or empty when it can't be read.
QByteArray fileDigest(const QString& path);

// The "key=value" lines of a small state file's text (the import's cache,
// a feed's validators); lines without a key are passed over.
QMap<QByteArray, QByteArray> keyValueLines(const QByteArray& text);
