/*
 * Reads an opened feed into a TV listing after sniffing its first bytes. A stream that starts with
 * the zip signature is spooled to a temporary file and handed to the JTV archive reader. Anything
 * else streams into the XMLTV reader through PrefixedDevice, which replays the sniffed bytes and
 * then passes on the rest. A failure reported by FeedInput takes precedence over the parser's
 * error. channelsCommand drives the same path with a count-only listing and prints one line per
 * channel.
 */
#include "orbpack/feedread.h"

#include "orbpack/feedinput.h"
#include "orbpack/jtvimport.h"
#include "orbpack/tvimport.h"
#include "orbpack/xmltvimport.h"

#include <QTemporaryFile>
#include <QTimeZone>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// More than any JTV archive (their entries unpack to at most 64 MB).
constexpr qint64 kMaxArchive = 128LL * 1024 * 1024;

// The bytes already taken to tell the kind, then the rest of the feed; a
// read after a cancel ends the stream.
class PrefixedDevice : public QIODevice {
public:
    PrefixedDevice(QByteArray head, QIODevice& rest, const std::function<bool()>& cancelled)
        : head_(std::move(head)), rest_(rest), cancelled_(cancelled)
    {
        // Unbuffered stops QIODevice from reading ahead into its own buffer, so every read reaches
        // readData and the cancel check runs on each one.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return stopped_ || (at_ >= head_.size() && rest_.atEnd()); }
    bool stopped() const { return stopped_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Once stopped, every later read returns 0, so the reader sees an end of stream and the
        // caller tells a cancel apart from a real end by stopped().
        if (stopped_ || (cancelled_ && cancelled_())) {
            stopped_ = true;
            return 0;
        }
        if (at_ < head_.size()) {
            const qint64 n = std::min<qint64>(maxSize, head_.size() - at_);
            std::memcpy(data, head_.constData() + at_, static_cast<size_t>(n));
            at_ += n;
            return n;
        }
        const qint64 n = rest_.read(data, maxSize);
        // An error from the feed shows as an end here; its reason stays in FeedInput::failure(),
        // which the caller checks afterwards.
        return n < 0 ? 0 : n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head_;
    qsizetype at_ = 0;
    QIODevice& rest_;
    // Held by reference, so the function object must outlive the device; readTvFeed's parameter
    // does.
    const std::function<bool()>& cancelled_;
    bool stopped_ = false;
};

}  // namespace

bool readTvFeed(FeedInput& input, const QTimeZone& zone, TvListing& listing, QStringList& notes, QString* error,
                const QString& shown, const std::function<bool()>& cancelled)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QByteArray head(64 * 1024, Qt::Uninitialized);
    qint64 got = 0;
    // A single read may return fewer bytes than asked, so reading repeats until the four signature
    // bytes are in or the feed ends. An empty feed leaves head empty and goes to the XMLTV reader.
    while (got < 4 && !input.atEnd()) {
        const qint64 n = input.read(head.data() + got, head.size() - got);
        if (n <= 0)
            break;
        got += n;
    }
    head.resize(got);
    if (input.failed())
        return fail(QStringLiteral("%1: %2").arg(shown, input.failure()));
    PrefixedDevice device(head, input, cancelled);
    if (!head.startsWith("PK\x03\x04")) {
        // Checks run in this order: a cancel gives false with an empty reason, then a network or
        // decompression failure wins over the parser's complaint.
        const bool read = readXmltv(device, zone, listing, notes, error);
        if (device.stopped())
            return fail(QString());
        if (input.failed())
            return fail(QStringLiteral("%1: %2").arg(shown, input.failure()));
        if (!read)
            return fail(QStringLiteral("%1 is not well-formed XMLTV: %2").arg(shown, error ? *error : QString()));
        return true;
    }
    // A zip is read by position: written out whole first.
    QTemporaryFile spool;
    if (!spool.open())
        return fail(QStringLiteral("can't make a temporary file: %1").arg(spool.errorString()));
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = device.read(chunk.data(), chunk.size())) > 0;) {
        total += n;
        // The limit is tested before the chunk is written, so bytes past 128 MB never reach the
        // disk; exactly 128 MB is still accepted.
        if (total > kMaxArchive)
            return fail(QStringLiteral("%1: the archive is larger than %2 MB, far more than any JTV listing")
                            .arg(shown)
                            .arg(kMaxArchive / (1024 * 1024)));
        if (spool.write(chunk.constData(), n) != n)
            return fail(QStringLiteral("can't write a temporary file: %1").arg(spool.errorString()));
    }
    if (device.stopped())
        return fail(QString());
    if (input.failed())
        return fail(QStringLiteral("%1: %2").arg(shown, input.failure()));
    // Flushed so the archive reader, which opens the file by name, sees every byte; spool removes
    // the file when it goes out of scope.
    spool.flush();
    return readJtvArchive(spool.fileName(), listing, notes, error, shown);
}

int channelsCommand(const QStringList& args)
{
    ImportOptions options;
    QString error;
    // The same options as an import, with no output file.
    QStringList withOutput = args;
    // A "-" goes in as the output argument after the source so parseImportOptions accepts the
    // list. min() keeps the insert in range for an empty list, which the check below rejects
    // anyway.
    withOutput.insert(std::min<qsizetype>(1, withOutput.size()), QStringLiteral("-"));
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))
        || !parseImportOptions(withOutput, OptionZone, options, &error) || !options.logoMap.isEmpty()) {
        if (!error.isEmpty())
            printError(error);
        std::fprintf(stderr, "usage: orbpack channels FILE|URL|- [--tz ZONE]\n");
        return 2;
    }
    FeedInput input(options.input);
    const QString shown = shownSource(options.input);
    if (input.start({}, true) != FeedInput::Result::Opened) {
        const QString why = input.failure();
        printError(why.startsWith(QLatin1String("can't read ")) ? why : QStringLiteral("%1: %2").arg(shown, why));
        return 1;
    }
    TvListing listing;
    listing.setCountOnly(true);
    QStringList notes;
    if (!readTvFeed(input, options.zone, listing, notes, &error, shown)) {
        printError(error);
        return 1;
    }
    for (const QString& note : notes)
        printError(QStringLiteral("%1: %2").arg(shown, note));
    QByteArray out;
    for (const TvListing::ChannelSummary& c : listing.summaries()) {
        QStringList names;
        // Whitespace is collapsed and any '|' becomes '/', so the tab and '|' separators stay
        // unambiguous; names "A|B" and "C" print as "A/B|C".
        for (const QString& name : c.names)
            names << name.simplified().replace(u'|', u'/');
        out += c.key.simplified().toUtf8() + '\t' + names.join(u'|').toUtf8() + '\t' + QByteArray::number(c.programmes)
            + '\t' + c.first.toString(Qt::ISODate).toUtf8() + '\t' + c.last.toString(Qt::ISODate).toUtf8() + '\n';
    }
    // A full disk or a closed pipe is a failure to say, not a short list;
    // standard output is closed by orbpack's main.
    if (std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout) != static_cast<size_t>(out.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbpack: can't write the list of channels: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
