// The input of an importer as a stream: a local file, standard input ("-")
// or an http(s) URL, its bytes plain, gzip or xz (told by their first bytes,
// not the name) and inflated as they are read, never whole in memory.
#pragma once

#include "platform/transferdeadline.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

struct FeedLimits {
    qint64 maxTransfer = 512LL * 1024 * 1024;   // bytes a server may send
    qint64 maxInflated = 1536LL * 1024 * 1024;  // bytes gzip or xz may inflate to
    int connectSeconds = 30;
    int stallSeconds = 30;  // without a new byte for this long a download ends
    int deadlineSeconds = transferDeadlineSeconds();  // the whole transfer
    int maxRedirects = 5;
    // Told the bytes received and the size announced (0 when unknown) as a
    // download goes; false ends it.
    std::function<bool(qint64 received, qint64 total)> watch = {};
};

// What a conditional request sends and what the answer gave.
struct FeedValidators {
    QString etag;
    QString lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

class FeedInput : public QIODevice {
public:
    enum class Result { Opened, Unchanged, Failed };

    explicit FeedInput(const QString& source, const FeedLimits& limits = {});
    ~FeedInput() override;

    // Opens the source and reads its first bytes. For a URL, `ask` makes the
    // request conditional: Unchanged when the server says the feed is the
    // same (no body then). A progress bar is drawn on standard error when it
    // is a terminal and `progress` is set.
    Result start(const FeedValidators& ask = {}, bool progress = false);

    // Why reading stopped short (damaged or cut compression, a size limit,
    // the network); empty while all is well. It is the reason to give even
    // when the parser also failed, since the parser only saw the bytes stop.
    QString failure() const { return failure_; }
    bool failed() const { return !failure_.isEmpty(); }
    // The validators of the answer, to make the next request conditional.
    FeedValidators validators() const;
    bool isRemote() const;
    // "gzip", "xz" or "plain".
    QString compression() const;

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;
    void close() override;

    struct Impl;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<Impl> d_;
    QString failure_;
};

bool isFeedUrl(const QString& source);

// The source as it may be printed: the user:password part of a URL masked.
QString shownSource(const QString& source);
