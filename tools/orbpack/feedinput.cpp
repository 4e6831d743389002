/*
 * Reads a feed from an http or https address, from standard input ("-") or from a file, and offers
 * it as a read-only, unbuffered QIODevice. gzip and xz are inflated transparently once their
 * leading bytes are recognized. A libcurl multi transfer is advanced only when readData needs more
 * raw bytes, so bytes are fetched as the reader consumes them. Size, inflated-size, stall,
 * deadline and redirect limits abort the transfer. The first failure reason goes into FeedInput's
 * failure string and makes atEnd true. start must run first: it opens the source, may answer
 * Unchanged to a conditional request, and chooses the decoder before the device is opened.
 */
#include "orbpack/feedinput.h"

#include <curl/curl.h>
#include <lzma.h>
#include <zlib.h>

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Size of each read() from a file descriptor. Network bytes arrive in whatever pieces libcurl
// hands to onWrite.
constexpr qint64 kChunk = 64 * 1024;

// Size for the progress line, with one decimal: 1536 gives "1.5 KB", 3145728 gives "3.0 MB", and
// anything below 1024 gives plain bytes.
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 B").arg(bytes);
}

// Whole megabytes, truncated, for limit messages: 10485760 gives "10 MB".
QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

}  // namespace

// The scheme is matched without regard to case. Any other text, including other schemes, is
// treated as a file path.
bool isFeedUrl(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString shownSource(const QString& source)
{
    const qsizetype scheme = source.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return source;
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = source.size();
    for (QChar c : {u'/', u'?', u'#'}) {
        qsizetype at = source.indexOf(c, hostStart);
        if (at >= 0)
            hostEnd = std::min(hostEnd, at);
    }
    const qsizetype at = source.lastIndexOf(u'@', hostEnd - 1);
    // If there is no '@', lastIndexOf gives -1. An '@' found only past the host part can't be
    // returned because the search starts at hostEnd - 1. Either way the address is returned as it
    // is.
    if (at < hostStart)
        return source;
    return source.left(hostStart) + QStringLiteral("***") + source.mid(at);
}

// All state behind FeedInput: the raw byte source (a descriptor or a curl transfer), a raw buffer
// with a read position, the transfer's clocks and counters, and the gzip or xz decoder state.
struct FeedInput::Impl {
    enum class Codec { Plain, Gzip, Xz };

    QString source;
    FeedLimits limits;
    // Set by the FeedInput constructor to its failure_ string. fail and failed dereference it
    // unconditionally.
    QString* failure = nullptr;

    // Raw bytes: a file descriptor or a transfer.
    int fd = -1;
    // Only a descriptor opened by start is closed. Standard input is left open.
    bool ownFd = false;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    // Set once curl reports the transfer done, or when pump gives up. rawEnd, in contrast, is set
    // when pullRaw finds no more bytes.
    bool transferDone = false;
    long status = 0;
    bool rawEnd = false;
    QByteArray raw;     // raw bytes not yet taken
    // Bytes before rawPos are already handed out. pullRaw drops the whole buffer once rawPos
    // reaches its end.
    qsizetype rawPos = 0;

    // The transfer's clocks and counts.
    Clock::time_point started = Clock::now();
    Clock::time_point lastByte = Clock::now();
    Clock::time_point lastDrawn{};
    // Starts at -1, so the first progress call counts as movement even at zero bytes and resets
    // the stall clock.
    curl_off_t lastCount = -1;
    qint64 received = 0;  // bytes after the transfer's own content decoding
    // The count libcurl reports to the progress callback, checked against maxTransfer. The timeout
    // message also uses it to tell "never connected" from "stalled".
    curl_off_t wireBytes = 0;
    bool progress = false;
    bool drawn = false;
    QString abortReason;
    FeedValidators got;
    // libcurl writes its error text here through CURLOPT_ERRORBUFFER, so the buffer must live as
    // long as the easy handle.
    char errorText[CURL_ERROR_SIZE] = {};

    Codec codec = Codec::Plain;
    z_stream zs{};
    bool zsOpen = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xzOpen = false;
    bool decodedEnd = false;
    // Bytes produced by the gzip or xz decoder, added up in counted and checked against
    // maxInflated.
    qint64 inflated = 0;

    // The progress line is erased first, so the terminal isn't left on a half line. The easy
    // handle is removed from the multi handle before either is cleaned up.
    ~Impl()
    {
        clearProgress();
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
        if (ownFd && fd >= 0)
            ::close(fd);
        if (zsOpen)
            inflateEnd(&zs);
        if (xzOpen)
            lzma_end(&xz);
    }

    // Only the first reason is kept; reasons that follow from it are dropped. It always returns
    // false, so callers can write "return fail(...)".
    bool fail(const QString& reason)
    {
        if (failure->isEmpty())
            *failure = reason;
        return false;
    }

    // libcurl's write callback. Returning anything other than size stops the transfer with
    // CURLE_WRITE_ERROR, and finishTransfer then reports abortReason. The status is checked for
    // each chunk, so the body of any answer other than 200 never reaches raw.
    static size_t onWrite(char* data, size_t, size_t size, void* self)
    {
        auto* d = static_cast<Impl*>(self);
        long code = 0;
        curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) {
            d->abortReason = QStringLiteral("the server answered HTTP %1, not 200").arg(code);
            return 0;
        }
        // With CURLOPT_ACCEPT_ENCODING set, these are bytes after curl's own decoding. A small
        // compressed answer therefore can't grow past maxInflated here.
        d->received += static_cast<qint64>(size);
        if (d->received > d->limits.maxInflated) {
            d->abortReason = QStringLiteral("it inflates to more than %1").arg(megabytes(d->limits.maxInflated));
            return 0;
        }
        d->lastByte = Clock::now();
        d->raw.append(data, static_cast<qsizetype>(size));
        return size;
    }

    static size_t onHeader(char* data, size_t, size_t size, void* self)
    {
        auto* d = static_cast<Impl*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
        // Each answer of a redirect chain starts with its status line.
        if (line.startsWith("HTTP/"))
            d->got = {};
        // Names are lowercased before comparison. A line without a colon, or one starting with ':'
        // (colon at 0), is skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
            if (name == "etag")
                d->got.etag = value;
            else if (name == "last-modified")
                d->got.lastModified = value;
        }
        return size;
    }

    // libcurl calls this repeatedly, even while no data moves, and a nonzero return aborts with
    // CURLE_ABORTED_BY_CALLBACK. The caller's watch is asked first so a cancel wins. Then come the
    // transfer size, the stall and the deadline. The line is redrawn at most every 200 ms.
    static int onProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* d = static_cast<Impl*>(self);
        if (d->limits.watch && !d->limits.watch(now, total)) {
            d->abortReason = QStringLiteral("the download was cancelled");
            return 1;
        }
        const Clock::time_point t = Clock::now();
        // lastByte moves only when the count changes, so the stall clock measures time since the
        // last new byte.
        if (now != d->lastCount) {
            d->lastCount = now;
            d->lastByte = t;
        }
        d->wireBytes = now;
        // The size is checked here too while bytes arrive, in addition to the
        // CURLOPT_MAXFILESIZE_LARGE option set in openUrl.
        if (now > d->limits.maxTransfer) {
            d->abortReason = QStringLiteral("it is larger than %1").arg(megabytes(d->limits.maxTransfer));
            return 1;
        }
        if (t - d->lastByte >= std::chrono::seconds(d->limits.stallSeconds)) {
            d->abortReason = QStringLiteral("no byte came for %1 s").arg(d->limits.stallSeconds);
            return 1;
        }
        if (d->overdue(t)) {
            d->abortReason = d->overdueText();
            return 1;
        }
        if (d->progress && t - d->lastDrawn >= std::chrono::milliseconds(200)) {
            d->lastDrawn = t;
            d->drawProgress(now, total);
        }
        return 0;
    }

    // Measured from started, which start resets just before the transfer is opened.
    bool overdue(Clock::time_point t) const { return t - started >= std::chrono::seconds(limits.deadlineSeconds); }
    QString overdueText() const
    {
        return QStringLiteral("the transfer took longer than %1 s, the most a feed may take").arg(limits.deadlineSeconds);
    }

    // With a known total, the line shows a 24-cell bar, the sizes, the rate and the time left. For
    // example, 6 MB of 24 MB gives 6 cells, and at 2 MB/s the remaining (24-6)/2 = 9 s shows as
    // "0:09". Without a total, only the size and the rate are shown.
    void drawProgress(qint64 now, qint64 total)
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const double rate = seconds > 0 ? now / seconds : 0;
        QString line;
        if (total > 0) {
            constexpr int kWidth = 24;
            const int filled = static_cast<int>(std::min<qint64>(kWidth, now * kWidth / total));
            const int left = rate > 0 ? static_cast<int>((total - now) / rate) : 0;
            line = QStringLiteral("[%1%2] %3 of %4  %5/s  %6:%7 left")
                       .arg(QString(filled, u'#'), QString(kWidth - filled, u' '), sizeText(now), sizeText(total),
                            sizeText(static_cast<qint64>(rate)))
                       .arg(left / 60)
                       .arg(left % 60, 2, 10, QLatin1Char('0'));
        } else {
            line = QStringLiteral("%1  %2/s").arg(sizeText(now), sizeText(static_cast<qint64>(rate)));
        }
        // "\r\033[K" returns to the start of the line and clears it, so each line overwrites the
        // last. start enables drawing only when stderr is a terminal.
        std::fprintf(stderr, "\r\033[K%s", line.toUtf8().constData());
        std::fflush(stderr);
        drawn = true;
    }

    // Erases the last progress line. finishTransfer, close and the destructor call it, so later
    // text doesn't land after a half-drawn line.
    void clearProgress()
    {
        if (drawn) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            drawn = false;
        }
    }

    // Prepares one easy handle inside a multi handle but doesn't run it; pump drives it. Global
    // curl setup runs once per process. Only http and https are allowed, both at first and after
    // redirects, and the peer and the host name are verified. FAILONERROR turns HTTP 400 and above
    // into CURLE_HTTP_RETURNED_ERROR.
    bool openUrl(const FeedValidators& ask)
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi)
            return fail(QStringLiteral("the network library can't start"));
        const QByteArray url = source.toUtf8();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // An empty string asks libcurl to offer every encoding it supports and to decode the
        // answer itself, so onWrite sees decoded bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxTransfer));
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "orbpack");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Validators kept from an earlier run make the request conditional. The server may then
        // answer 304, which start reports as Unchanged.
        if (!ask.etag.isEmpty())
            headers = curl_slist_append(headers, ("If-None-Match: " + ask.etag.toLatin1()).constData());
        if (!ask.lastModified.isEmpty())
            headers = curl_slist_append(headers, ("If-Modified-Since: " + ask.lastModified.toLatin1()).constData());
        if (headers)
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_multi_add_handle(multi, easy);
        return true;
    }

    // Runs the transfer until more bytes came or it ended; false on failure.
    bool pump()
    {
        // The transfer is performed, then polled for up to 200 ms, until raw has grown or the
        // transfer has ended. These stall and deadline checks allow one second more than
        // onProgress, which uses the same limits, so they act only when its checks did not end the
        // transfer first.
        const qsizetype had = raw.size();
        while (raw.size() == had && !transferDone) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            // Every pending message is drained. CURLMSG_DONE is the only one that marks the end of
            // the transfer.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) {
                    transferDone = true;
                    if (!finishTransfer(msg->data.result))
                        return false;
                }
            }
            if (raw.size() > had || transferDone)
                break;
            if (Clock::now() - lastByte >= std::chrono::seconds(limits.stallSeconds) + std::chrono::seconds(1)) {
                transferDone = true;
                return fail(QStringLiteral("no byte came for %1 s").arg(limits.stallSeconds));
            }
            if (overdue(Clock::now() - std::chrono::seconds(1))) {
                transferDone = true;
                return fail(overdueText());
            }
            // Waits at most 200 ms on the transfer's sockets, so the stall and deadline checks run
            // at least that often while nothing arrives.
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        return true;
    }

    // Turns the final CURLcode and HTTP status into one reason. A 304 counts as success here;
    // start then decides what it means.
    bool finishTransfer(CURLcode result)
    {
        clearProgress();
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        switch (result) {
        case CURLE_OK:
            if (status == 200 || status == 304)
                return true;
            return fail(QStringLiteral("the server answered HTTP %1, not 200").arg(status));
        case CURLE_WRITE_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            // Without a reason of ours it was the transfer's own decoding
            // that failed (data after the end of a gzip stream).
            return fail(abortReason.isEmpty() ? QStringLiteral("the server's compressed answer is damaged")
                                              : abortReason);
        case CURLE_HTTP_RETURNED_ERROR:
            return fail(QStringLiteral("the server answered HTTP %1").arg(status));
        case CURLE_FILESIZE_EXCEEDED:
            return fail(QStringLiteral("it is larger than %1").arg(megabytes(limits.maxTransfer)));
        case CURLE_TOO_MANY_REDIRECTS:
            return fail(QStringLiteral("it redirects more than %1 times").arg(limits.maxRedirects));
        case CURLE_UNSUPPORTED_PROTOCOL:
            return fail(QStringLiteral("it redirects to an address that is not http or https"));
        case CURLE_OPERATION_TIMEDOUT:
            // A timeout with nothing received and no status means the connection never came up, so
            // the connect limit is named. Otherwise the stall limit is named.
            return fail(received == 0 && wireBytes == 0 && status == 0
                            ? QStringLiteral("no connection within %1 s").arg(limits.connectSeconds)
                            : QStringLiteral("no byte came for %1 s").arg(limits.stallSeconds));
        case CURLE_PARTIAL_FILE:
            return fail(QStringLiteral("the server's answer was cut short"));
        case CURLE_BAD_CONTENT_ENCODING:
            return fail(QStringLiteral("the server's compressed answer is damaged"));
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return fail(QStringLiteral("its certificate can't be trusted (%1)").arg(QString::fromUtf8(errorText)));
        default: {
            QString text = QString::fromUtf8(errorText);
            if (text.isEmpty())
                text = QString::fromUtf8(curl_easy_strerror(result));
            // libcurl's text may contain the address, so shownSource masks any credentials in it.
            return fail(shownSource(text));
        }
        }
    }

    // Raw bytes into `raw` past rawPos; false at the end or on failure.
    bool pullRaw()
    {
        // The buffer is dropped only once fully consumed, so it doesn't keep growing across many
        // reads.
        if (rawPos >= raw.size()) {
            raw.clear();
            rawPos = 0;
        }
        if (rawEnd)
            return false;
        if (easy) {
            const qsizetype had = raw.size();
            if (!pump())
                return false;
            // pump returns true without new bytes only when the transfer has ended, so this is the
            // end of the network input.
            if (raw.size() == had) {
                rawEnd = true;
                return false;
            }
            return true;
        }
        const qsizetype had = raw.size();
        raw.resize(had + kChunk);
        ssize_t n;
        do
            n = ::read(fd, raw.data() + had, kChunk);
        while (n < 0 && errno == EINTR);
        // The buffer is cut back to the bytes actually read, or to its old size on error or end of
        // file.
        raw.resize(had + std::max<ssize_t>(n, 0));
        if (n < 0) {
            rawEnd = true;
            return fail(QStringLiteral("can't read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0) {
            rawEnd = true;
            return false;
        }
        return true;
    }

    // Reads until at least 6 bytes are buffered or the input ends, then checks the leading bytes.
    // The gzip or xz signature selects that decoder; anything else, including input shorter than 6
    // bytes, is read as plain.
    bool startDecoder()
    {
        while (raw.size() - rawPos < 6 && pullRaw()) {
        }
        if (failed())
            return false;
        const QByteArray head = raw.mid(rawPos, 6);
        if (head.startsWith("\x1f\x8b")) {
            codec = Codec::Gzip;
            // 16 + MAX_WBITS tells zlib to expect a gzip header and trailer rather than a raw zlib
            // stream.
            zsOpen = inflateInit2(&zs, 16 + MAX_WBITS) == Z_OK;
            return zsOpen || fail(QStringLiteral("can't start inflating"));
        }
        if (head == QByteArray("\xfd" "7zXZ\0", 6)) {
            codec = Codec::Xz;
            // UINT64_MAX sets no memory limit. LZMA_CONCATENATED accepts several .xz streams
            // joined one after another.
            xzOpen = lzma_stream_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            return xzOpen || fail(QStringLiteral("can't start inflating"));
        }
        return true;
    }

    bool failed() const { return !failure->isEmpty(); }

    // Copies straight out of raw. A return of 0 means either the end or a failure; failed() tells
    // them apart.
    qint64 readPlain(char* out, qint64 max)
    {
        if (rawPos >= raw.size() && !pullRaw())
            return 0;
        const qint64 n = std::min<qint64>(max, raw.size() - rawPos);
        std::memcpy(out, raw.constData() + rawPos, static_cast<size_t>(n));
        rawPos += n;
        return n;
    }

    const char* codecName() const { return codec == Codec::Gzip ? "gzip" : "xz"; }

    // Feeds raw bytes to the decoder until it produces output, and returns at most max bytes per
    // call. When raw input runs out, xz is finished explicitly. gzip ending without the end of a
    // member counts as cut short.
    qint64 readDecoded(char* out, qint64 max)
    {
        while (!decodedEnd) {
            if (rawPos >= raw.size() && !pullRaw()) {
                if (!failed() && codec == Codec::Xz) {
                    // The concatenated decoder wants its end said.
                    xz.next_in = nullptr;
                    xz.avail_in = 0;
                    xz.next_out = reinterpret_cast<uint8_t*>(out);
                    xz.avail_out = static_cast<size_t>(max);
                    lzma_ret r = lzma_code(&xz, LZMA_FINISH);
                    // Output produced while finishing is returned first. Only a stream end that
                    // produces nothing more marks the end of the decoded data.
                    const qint64 n = max - static_cast<qint64>(xz.avail_out);
                    if (r == LZMA_STREAM_END && n == 0)
                        decodedEnd = true;
                    else if (r != LZMA_OK && r != LZMA_STREAM_END)
                        fail(QStringLiteral("the xz data are cut short or damaged"));
                    else if (n > 0)
                        return counted(n);
                    if (decodedEnd || failed())
                        return 0;
                }
                // Reached by gzip input that ended inside a member, or by xz whose finish still
                // asked for more input.
                if (!failed())
                    fail(QStringLiteral("the %1 data are cut short").arg(QLatin1String(codecName())));
                return 0;
            }
            const auto* in = reinterpret_cast<const uint8_t*>(raw.constData() + rawPos);
            const size_t inSize = static_cast<size_t>(raw.size() - rawPos);
            qint64 produced = 0;
            size_t consumed = 0;
            if (codec == Codec::Gzip) {
                zs.next_in = const_cast<Bytef*>(in);
                zs.avail_in = static_cast<uInt>(inSize);
                zs.next_out = reinterpret_cast<Bytef*>(out);
                zs.avail_out = static_cast<uInt>(max);
                // Z_BUF_ERROR only means no progress was possible this round. The loop then pulls
                // more raw bytes rather than failing.
                int r = inflate(&zs, Z_NO_FLUSH);
                consumed = inSize - zs.avail_in;
                produced = max - zs.avail_out;
                // consumed is added here and then zeroed, so the shared rawPos update below
                // doesn't count it twice. If more raw bytes remain, the decoder is reset for the
                // next member.
                if (r == Z_STREAM_END) {
                    // Another member may follow (files joined with cat).
                    rawPos += consumed;
                    if (rawPos >= raw.size() && !pullRaw() && !failed())
                        decodedEnd = true;
                    else
                        inflateReset(&zs);
                    consumed = 0;
                } else if (r != Z_OK && r != Z_BUF_ERROR) {
                    fail(QStringLiteral("the gzip data are damaged"));
                    return 0;
                }
            } else {
                xz.next_in = in;
                xz.avail_in = inSize;
                xz.next_out = reinterpret_cast<uint8_t*>(out);
                xz.avail_out = static_cast<size_t>(max);
                lzma_ret r = lzma_code(&xz, LZMA_RUN);
                consumed = inSize - xz.avail_in;
                produced = max - static_cast<qint64>(xz.avail_out);
                if (r == LZMA_STREAM_END) {
                    decodedEnd = true;
                } else if (r != LZMA_OK && r != LZMA_BUF_ERROR) {
                    fail(r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR
                             ? QStringLiteral("the xz data ask for more memory than can be had")
                             : QStringLiteral("the xz data are damaged"));
                    return 0;
                }
            }
            // When the decoder took input but produced nothing yet, the loop continues with the
            // rest of raw.
            rawPos += consumed;
            if (produced > 0)
                return counted(produced);
        }
        return 0;
    }

    // Every decoded chunk passes through here, so the total across all gzip members or xz streams
    // is held to maxInflated. Going over returns 0 with the failure set.
    qint64 counted(qint64 n)
    {
        inflated += n;
        if (inflated > limits.maxInflated) {
            fail(QStringLiteral("it inflates to more than %1").arg(megabytes(limits.maxInflated)));
            return 0;
        }
        return n;
    }
};

// The constructor only stores the source and the limits. Nothing is opened until start.
FeedInput::FeedInput(const QString& source, const FeedLimits& limits) : d_(std::make_unique<Impl>())
{
    d_->source = source;
    d_->limits = limits;
    d_->failure = &failure_;
}

FeedInput::~FeedInput() = default;

// Progress is drawn only when asked and when stderr is a terminal. For an address, pump runs once,
// so an immediate answer such as 304 is known before any decoding. Unchanged and Failed leave the
// device unopened. Unbuffered mode sends each read straight to readData.
FeedInput::Result FeedInput::start(const FeedValidators& ask, bool progress)
{
    Impl& d = *d_;
    if (isFeedUrl(d.source)) {
        d.progress = progress && ::isatty(STDERR_FILENO);
        d.started = Clock::now();
        if (!d.openUrl(ask))
            return Result::Failed;
        if (!d.pump())
            return Result::Failed;
        if (d.transferDone && d.status == 304) {
            // "Not modified" answers a question only a conditional request
            // asks; without one there is nothing it could mean.
            if (ask.isEmpty()) {
                d.fail(QStringLiteral("the server answered 304 Not Modified to a request that had nothing to compare"));
                return Result::Failed;
            }
            return Result::Unchanged;
        }
    } else if (d.source == QLatin1String("-")) {
        d.fd = STDIN_FILENO;
    } else {
        // O_CLOEXEC keeps the descriptor out of child processes.
        d.fd = ::open(QFile::encodeName(d.source).constData(), O_RDONLY | O_CLOEXEC);
        if (d.fd < 0) {
            d.fail(QStringLiteral("can't read %1: %2").arg(d.source, QString::fromLocal8Bit(std::strerror(errno))));
            return Result::Failed;
        }
        d.ownFd = true;
    }
    if (!d.startDecoder())
        return Result::Failed;
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return Result::Opened;
}

// The ETag and Last-Modified values of the final answer, to be passed as ask to a later start.
// They are empty for files and standard input.
FeedValidators FeedInput::validators() const
{
    return d_->got;
}

// True once start has created a transfer handle, which happens only for address sources.
bool FeedInput::isRemote() const
{
    return d_->easy != nullptr;
}

QString FeedInput::compression() const
{
    return d_->codec == Impl::Codec::Plain ? QStringLiteral("plain") : QLatin1String(d_->codecName());
}

// A failure ends the stream at once. Plain input ends when the source is exhausted and the buffer
// is consumed. Compressed input ends at the decoder's end, not the raw end, since the decoder may
// still hold output.
bool FeedInput::atEnd() const
{
    const Impl& d = *d_;
    if (failed())
        return true;
    if (d.codec == Impl::Codec::Plain)
        return d.rawEnd && d.rawPos >= d.raw.size();
    return d.decodedEnd;
}

// Only buffered plain bytes are counted. For compressed input the decoded amount isn't known
// before decoding, so this is 0.
qint64 FeedInput::bytesAvailable() const
{
    return d_->codec == Impl::Codec::Plain ? d_->raw.size() - d_->rawPos : 0;
}

// Erases the progress line before closing. The transfer and the descriptor are released only by
// the destructor.
void FeedInput::close()
{
    d_->clearProgress();
    QIODevice::close();
}

// Returns 0 at the end and on failure, never -1. The caller tells the two apart by the failure
// reason.
qint64 FeedInput::readData(char* data, qint64 maxSize)
{
    if (failed() || maxSize <= 0)
        return 0;
    return d_->codec == Impl::Codec::Plain ? d_->readPlain(data, maxSize) : d_->readDecoded(data, maxSize);
}
