// The importers' inputs: plain, gzip and xz files, standard input and URLs of
// a local web server, which must all give the same listing, and feeds that
// fail in every way the network and compression allow, which must leave the
// old output as it was.
#include "feedserver.h"
#include "orbpack/feedinput.h"
#include "samplelistings.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <chrono>

#include <fcntl.h>
#include <lzma.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray xz(const QByteArray& data)
{
    QByteArray out(data.size() + data.size() / 2 + 1024, '\0');
    size_t size = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
                            static_cast<size_t>(data.size()), reinterpret_cast<uint8_t*>(out.data()), &size,
                            static_cast<size_t>(out.size()));
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// A gzip file of `members` members, each `start` (the first) or 1 MB of
// spaces: a couple of megabytes that inflate to `members` MB.
QByteArray gzipBomb(const QByteArray& start, int members)
{
    const QByteArray spaces = gzip(QByteArray(1024 * 1024, ' '));
    QByteArray out = gzip(start);
    out.reserve(out.size() + spaces.size() * members);
    for (int i = 0; i < members; ++i)
        out += spaces;
    return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORB_SANITIZED 1
#endif
#endif
#ifndef ORB_SANITIZED
#define ORB_SANITIZED 0
#endif
constexpr bool kSanitized = ORB_SANITIZED;

// gzip of head, then `piece` `count` times, then tail, deflated as it goes:
// hundreds of megabytes of text without holding them.
QByteArray gzipRepeated(const QByteArray& head, const QByteArray& piece, int count, const QByteArray& tail)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    char buffer[64 * 1024];
    auto feed = [&](const QByteArray& in, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = static_cast<uInt>(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (int i = 0; i < count; ++i)
        feed(piece, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

const char kListing[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="one"><display-name>Первый</display-name></channel>
  <programme start="20261216190000 +0300" channel="one"><title>Новости</title></programme>
  <programme start="20261216210000 +0300" channel="one"><title>Время</title></programme>
</tv>
)";

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class Feeds : public ::testing::Test {
protected:
    Feeds()
    {
        QDir().mkpath(tmp());
        QDir().mkpath(out());
    }

    QString tmp() const { return home_.file(u"tmp"_s); }
    QString out() const { return home_.file(u"out"_s); }

    // orbpack as a user runs it, with its temporary files in a folder of the
    // test's; within `addressSpace` bytes of memory when that is set.
    Outcome orbpack(const QStringList& args, const QByteArray& input = {}, rlim_t addressSpace = 0)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TMPDIR"_s, tmp());
        p.setProcessEnvironment(env);
        if (addressSpace)
            p.setChildProcessModifier([addressSpace] {
                const rlimit limit{addressSpace, addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        p.start(buildProgramFolder() + u"orbpack"_s, args);
        p.waitForStarted();
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    static QString commandFor(const QString& name)
    {
        return name.endsWith(u".zip"_s) ? u"jtv"_s : name.endsWith(u".json"_s) ? u"cinema-json"_s : u"xmltv"_s;
    }

    // Every way in gives the bytes the plain file gives.
    void importsAlike(const QString& path)
    {
        const QString name = QFileInfo(path).fileName();
        SCOPED_TRACE(name.toStdString());
        const QString command = commandFor(name);
        const QByteArray bytes = readWholeFile(path);
        const QString plainOut = out() + u"/plain.dat"_s;
        QStringList plainArgs{command, path, plainOut};
        if (command == u"xmltv"_s)
            plainArgs << u"--tz"_s << u"Europe/Moscow"_s;
        Outcome plain = orbpack(plainArgs);
        ASSERT_EQ(plain.exitCode, 0) << plain.err.constData();
        const QByteArray expected = readWholeFile(plainOut);

        const std::string key = name.toStdString();
        writeWholeFile(home_.file(u"feed.gz"_s), gzip(bytes));
        writeWholeFile(home_.file(u"feed.xz"_s), xz(bytes));
        server_.put(key, {bytes, "\"" + key + "\"", {}, false});
        server_.put(key + ".gz", {gzip(bytes), {}, {}, false});
        server_.put(key + "-encoded", {gzip(bytes), {}, {}, true});
        struct Way {
            const char* what;
            QString input;
            QByteArray stdinBytes;
        };
        const Way ways[] = {
            {"gzip file", home_.file(u"feed.gz"_s), {}},
            {"xz file", home_.file(u"feed.xz"_s), {}},
            {"standard input", u"-"_s, bytes},
            {"gzip on standard input", u"-"_s, gzip(bytes)},
            {"URL", server_.url(u"/f/"_s + name), {}},
            {"URL of a .gz", server_.url(u"/f/"_s + name + u".gz"_s), {}},
            {"URL with Content-Encoding gzip", server_.url(u"/f/"_s + name + u"-encoded"_s), {}},
        };
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            const QString target = out() + u"/way.dat"_s;
            QStringList args{command, way.input, target};
            if (command == u"xmltv"_s)
                args << u"--tz"_s << u"Europe/Moscow"_s;
            Outcome r = orbpack(args, way.stdinBytes);
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(readWholeFile(target), expected);
            QFile::remove(target);
        }
        EXPECT_TRUE(QDir(tmp()).isEmpty());
    }

    ScratchHome home_;
    FeedServer server_;
};

TEST_F(Feeds, AListingImportsTheSameFromEveryKindOfInput)
{
    writeWholeFile(home_.file(u"small.xml"_s), kListing);
    importsAlike(home_.file(u"small.xml"_s));
}

TEST_F(Feeds, EveryRealSampleImportsTheSameFromEveryKindOfInput)
{
    const QString folder = sampleListingsFolder(sourceFolder());
    if (folder.isEmpty())
        GTEST_SKIP() << "the sample listings folder is not beside the project";
    const QStringList files = QDir(folder).entryList({u"*.xml"_s, u"*.zip"_s, u"*.json"_s}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 10);
    for (const QString& name : files)
        importsAlike(folder + name);
}

TEST_F(Feeds, AnUnchangedUrlTransfersNothingAndLeavesTheOutputAlone)
{
    struct Case {
        const char* what;
        std::string etag, lastModified;
    };
    const Case cases[] = {
        {"ETag", "\"v1\"", {}},
        {"Last-Modified", {}, "Wed, 16 Dec 2026 06:00:00 GMT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("feed-") + (c.etag.empty() ? "time" : "tag");
        server_.put(name, {gzip(kListing), c.etag, c.lastModified, false});
        const QString url = server_.url(u"/f/"_s + QString::fromStdString(name));
        const QString target = out() + u"/chanels.dat"_s;
        QFile::remove(target);
        Outcome first = orbpack({u"xmltv"_s, url, target});
        ASSERT_EQ(first.exitCode, 0) << first.err.constData();
        EXPECT_EQ(server_.bodies(name), 1);
        const QByteArray written = readWholeFile(target);
        const QDateTime modified = QFileInfo(target).lastModified();

        Outcome second = orbpack({u"xmltv"_s, url, target});
        EXPECT_EQ(second.exitCode, 0) << second.err.constData();
        EXPECT_TRUE(second.out.contains("has not changed since the last import")) << second.out.constData();
        EXPECT_EQ(server_.bodies(name), 1);
        EXPECT_EQ(readWholeFile(target), written);
        EXPECT_EQ(QFileInfo(target).lastModified(), modified);

        // Other options, or an output changed by hand, import again.
        Outcome other = orbpack({u"xmltv"_s, url, target, u"--tz"_s, u"UTC"_s});
        EXPECT_EQ(other.exitCode, 0) << other.err.constData();
        EXPECT_EQ(server_.bodies(name), 2);
        writeWholeFile(target, "edited");
        Outcome edited = orbpack({u"xmltv"_s, url, target, u"--tz"_s, u"UTC"_s});
        EXPECT_EQ(edited.exitCode, 0) << edited.err.constData();
        EXPECT_EQ(server_.bodies(name), 3);

        // A new feed comes whole.
        QByteArray changed = kListing;
        changed.replace("Время", "Вечер");
        server_.put(name, {changed, c.etag.empty() ? c.etag : "\"v2\"",
                           c.lastModified.empty() ? c.lastModified : "Thu, 17 Dec 2026 06:00:00 GMT", false});
        Outcome fresh = orbpack({u"xmltv"_s, url, target, u"--tz"_s, u"UTC"_s});
        EXPECT_EQ(fresh.exitCode, 0) << fresh.err.constData();
        EXPECT_EQ(server_.bodies(name), 4);
        Outcome dumped = orbpack({u"dump"_s, target});
        EXPECT_TRUE(dumped.out.contains("Вечер"));
    }
}

TEST_F(Feeds, NoTerminalMeansNoProgressOnlyTheSummary)
{
    server_.put("quiet", {kListing, {}, {}, false});
    const QString target = out() + u"/chanels.dat"_s;
    Outcome r = orbpack({u"xmltv"_s, server_.url(u"/f/quiet"_s), target});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.err, QByteArray());
    EXPECT_EQ(r.out.count('\n'), 1);
    EXPECT_TRUE(r.out.startsWith(target.toUtf8() + ": 1 day, 1 channel, 2 programmes")) << r.out.constData();
}

TEST_F(Feeds, ATerminalShowsTheProgress)
{
    server_.put("slow", {QByteArray(kListing) + QByteArray(500 * 1024, ' '), {}, {}, false});
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QProcess p;
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start(buildProgramFolder() + u"orbpack"_s, {u"xmltv"_s, server_.url(u"/slow/slow"_s), out() + u"/chanels.dat"_s});
    ASSERT_TRUE(p.waitForFinished(60000));
    ::close(slave);
    QByteArray terminal;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, n);
    ::close(master);
    EXPECT_EQ(p.exitCode(), 0);
    // A bar with bytes, rate and time left, drawn over itself and wiped.
    EXPECT_TRUE(terminal.contains("] ")) << terminal.constData();
    EXPECT_TRUE(terminal.contains(" of 500.3 KB ")) << terminal.constData();
    EXPECT_TRUE(terminal.contains("/s  0:0")) << terminal.constData();
    EXPECT_TRUE(terminal.endsWith("\r\033[K")) << terminal.constData();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith((out() + u"/chanels.dat: 1 day"_s).toUtf8()));
}

TEST_F(Feeds, ABadFeedEndsWithItsReasonAndKeepsTheOldOutput)
{
    const QByteArray packed = gzip(kListing);
    writeWholeFile(home_.file(u"cut.gz"_s), packed.left(packed.size() / 2));
    const QByteArray packedXz = xz(kListing);
    writeWholeFile(home_.file(u"cut.xz"_s), packedXz.left(packedXz.size() - 10));
    QByteArray damaged = packed;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    writeWholeFile(home_.file(u"damaged.gz"_s), damaged);
    server_.put("cut.gz", {packed.left(packed.size() / 2), {}, {}, false});
    server_.put("cut-encoded", {packed.left(packed.size() / 2), {}, {}, true});
    server_.put("feed", {kListing, {}, {}, false});
    server_.put("page", {"<html><body>Not here</body></html>", {}, {}, false});
    // Each inflates to 2 GB.
    server_.put("bomb.json.gz", {gzipBomb("{\"data\": [", 2048), {}, {}, false});
    server_.put("bomb.xml.gz", {gzipBomb("<?xml version=\"1.0\"?><tv>", 2048), {}, {}, false});
    server_.put("bomb.zip.gz", {gzipBomb("PK\x03\x04", 2048), {}, {}, false});
    // The transfer's own decoding takes one gzip member: 64 MB of one.
    server_.put("bomb-encoded", {gzip("<tv>" + QByteArray(64 * 1024 * 1024, ' ')), {}, {}, true});
    server_.put("members-encoded", {gzipBomb("<tv>", 4), {}, {}, true});
    // A port nothing listens on: a server that was started and stopped.
    int closedPort = 0;
    {
        httplib::Server gone;
        closedPort = gone.bind_to_any_port("127.0.0.1");
    }

    struct Case {
        const char* what;
        const char* command;
        QString input;
        const char* message;
    };
    const Case cases[] = {
        {"gzip file cut short", "xmltv", home_.file(u"cut.gz"_s), "cut.gz: the gzip data are cut short"},
        {"xz file cut short", "xmltv", home_.file(u"cut.xz"_s), "the xz data are cut short"},
        {"gzip file damaged", "xmltv", home_.file(u"damaged.gz"_s), "damaged"},
        {"gzip cut short over HTTP", "xmltv", server_.url(u"/f/cut.gz"_s), "the gzip data are cut short"},
        // The transfer's decoding does not say a stream ended early; the
        // document does.
        {"Content-Encoding cut short", "xmltv", server_.url(u"/f/cut-encoded"_s), "Premature end of document"},
        {"Content-Encoding of many members", "xmltv", server_.url(u"/f/members-encoded"_s),
         "the server's compressed answer is damaged"},
        {"JSON bomb", "cinema-json", server_.url(u"/f/bomb.json.gz"_s), "the feed is larger than 64 MB"},
        {"XMLTV bomb", "xmltv", server_.url(u"/f/bomb.xml.gz"_s), "a text longer than 1 MB"},
        {"JTV bomb", "jtv", server_.url(u"/f/bomb.zip.gz"_s), "the archive is larger than 128 MB"},
        {"Content-Encoding bomb", "xmltv", server_.url(u"/f/bomb-encoded"_s), "a text longer than 1 MB"},
        {"redirect to file://", "xmltv", server_.url(u"/to-file"_s), "redirects to an address that is not http or https"},
        {"six redirects", "xmltv", server_.url(u"/redirect/5"_s), "redirects more than 5 times"},
        {"server error", "xmltv", server_.url(u"/status/500"_s), "the server answered HTTP 500"},
        {"redirect without a place", "xmltv", server_.url(u"/status/302"_s), "the server answered HTTP 302"},
        {"missing feed", "cinema-json", server_.url(u"/f/none"_s), "the server answered HTTP 404"},
        {"nothing listens", "xmltv", u"http://127.0.0.1:%1/feed.xml"_s.arg(closedPort), "127.0.0.1"},
        {"a web page", "xmltv", server_.url(u"/f/page"_s), "not <tv>: this is not XMLTV"},
        {"too large", "xmltv", server_.url(u"/huge"_s), "it is larger than 512 MB"},
        {"a stall", "xmltv", server_.url(u"/stall"_s), "no byte came for 30 s"},
    };
    ASSERT_EQ(orbpack({u"xmltv"_s, server_.url(u"/redirect/4"_s), out() + u"/ok.dat"_s}).exitCode, 0);
    QFile::remove(out() + u"/ok.dat"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString kept = out() + u"/kept.dat"_s;
        writeWholeFile(kept, "old listing");
        Outcome r = orbpack({QString::fromLatin1(c.command), c.input, kept});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_TRUE(r.err.contains(shownSource(c.input).toUtf8())) << r.err.constData();
        EXPECT_EQ(readWholeFile(kept), QByteArray("old listing"));
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.dat"_s});
        EXPECT_TRUE(QDir(tmp()).isEmpty());
    }
}

TEST_F(Feeds, AUrlsPasswordIsNeverPrinted)
{
    server_.put("feed", {kListing, {}, {}, false});
    const QString target = out() + u"/chanels.dat"_s;
    for (const QString& path : {u"/status/500"_s, u"/f/feed"_s}) {
        const QString url = u"http://reader:s3cr3t@127.0.0.1:%1%2"_s.arg(server_.port()).arg(path);
        Outcome r = orbpack({u"xmltv"_s, url, target});
        EXPECT_FALSE(r.err.contains("s3cr3t") || r.out.contains("s3cr3t")) << r.err.constData();
        EXPECT_FALSE(readWholeFile(out() + u"/.chanels.dat.feed"_s).contains("s3cr3t"));
    }
    EXPECT_EQ(shownSource(u"https://user:pass@example.com/a@b"_s), u"https://***@example.com/a@b"_s);
    EXPECT_EQ(shownSource(u"https://example.com/a@b"_s), u"https://example.com/a@b"_s);
    EXPECT_EQ(shownSource(u"/home/me/a@b.xml"_s), u"/home/me/a@b.xml"_s);
}

// A link, or another user's file, in place of the cache beside OUT is
// neither read nor written through: the file it leads to stays as it was,
// and the feed is imported whole.
TEST_F(Feeds, ACacheThatIsNotTheUsersOwnFileIsLeftAlone)
{
    server_.put("tagged", {kListing, "\"v1\"", {}, false});
    const QString url = server_.url(u"/f/tagged"_s);
    const QString target = out() + u"/o.dat"_s;
    const QString cache = out() + u"/.o.dat.feed"_s;
    // A real cache of a first import, kept aside as a link's target.
    ASSERT_EQ(orbpack({u"xmltv"_s, url, target}).exitCode, 0);
    const QString goodCache = home_.file(u"good.feed"_s);
    ASSERT_TRUE(QFile::rename(cache, goodCache));
    const QString victim = home_.file(u"victim.txt"_s);

    struct Case {
        const char* what;
        QString linkTo;
    };
    const Case cases[] = {
        {"a link to another file", victim},
        {"a link to a cache that matches", goodCache},
        {"a link to nothing", home_.file(u"nothing"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(victim, "victim's own text\n");
        const QByteArray before = readWholeFile(c.linkTo);
        QFile::remove(cache);
        ASSERT_TRUE(QFile::link(c.linkTo, cache));
        const int bodies = server_.bodies("tagged");
        Outcome r = orbpack({u"xmltv"_s, url, target});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(server_.bodies("tagged"), bodies + 1) << "no conditional request on a link's word";
        EXPECT_TRUE(r.err.contains("is a symbolic link, not a cache of yours")) << r.err.constData();
        EXPECT_EQ(readWholeFile(c.linkTo), before);
        EXPECT_EQ(QFileInfo(cache).symLinkTarget(), QFileInfo(c.linkTo).absoluteFilePath());
        EXPECT_FALSE(QFile::exists(home_.file(u"nothing"_s)));
    }
    // Another user's file there, in a folder others may write to.
    if (::geteuid() == 0) {
        QFile::remove(cache);
        writeWholeFile(cache, readWholeFile(goodCache));
        ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
        const QByteArray planted = readWholeFile(cache);
        const int bodies = server_.bodies("tagged");
        Outcome r = orbpack({u"xmltv"_s, url, target});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(server_.bodies("tagged"), bodies + 1);
        EXPECT_TRUE(r.err.contains("is another user's file, not a cache of yours")) << r.err.constData();
        EXPECT_EQ(readWholeFile(cache), planted);
    }
    // The user's own cache is used again once it is a file.
    QFile::remove(cache);
    ASSERT_EQ(orbpack({u"xmltv"_s, url, target}).exitCode, 0);
    EXPECT_TRUE(QFileInfo(cache).isFile() && !QFileInfo(cache).isSymLink());
    Outcome unchanged = orbpack({u"xmltv"_s, url, target});
    EXPECT_TRUE(unchanged.out.contains("has not changed since the last import")) << unchanged.out.constData();
}

// "Not modified" to a request that named no earlier answer means nothing:
// it fails, and no output appears or changes.
TEST_F(Feeds, A304ToARequestWithoutValidatorsIsAFailure)
{
    const QString target = out() + u"/chanels.dat"_s;
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an output without a cache" : "no output");
        if (earlier)
            writeWholeFile(target, "old listing");
        Outcome r = orbpack({u"xmltv"_s, server_.url(u"/always304"_s), target});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("the server answered 304 Not Modified to a request that had nothing to compare"))
            << r.err.constData();
        EXPECT_FALSE(r.out.contains("has not changed")) << r.out.constData();
        EXPECT_EQ(QFile::exists(target), earlier);
        if (earlier) {
            EXPECT_EQ(readWholeFile(target), QByteArray("old listing"));
        }
    }
}

// A feed that never falls silent for long still ends at the deadline of the
// whole transfer (a few seconds here, through the environment).
TEST_F(Feeds, ATrickleEndsAtTheOverallDeadline)
{
    const QString target = out() + u"/chanels.dat"_s;
    writeWholeFile(target, "old listing");
    qputenv("ORBISCOPE_TRANSFER_DEADLINE", "3");
    const auto started = std::chrono::steady_clock::now();
    Outcome r = orbpack({u"xmltv"_s, server_.url(u"/trickle"_s), target});
    const auto took = std::chrono::steady_clock::now() - started;
    qunsetenv("ORBISCOPE_TRANSFER_DEADLINE");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("the transfer took longer than 3 s, the most a feed may take")) << r.err.constData();
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(readWholeFile(target), QByteArray("old listing"));
}

// An empty feed fetched over the network fails as an empty file does.
TEST_F(Feeds, AnEmptyFeedKeepsTheOldListing)
{
    server_.put("empty", {gzip("<?xml version=\"1.0\"?><tv></tv>"), "\"e\"", {}, false});
    const QString target = out() + u"/chanels.dat"_s;
    writeWholeFile(target, "old listing");
    Outcome r = orbpack({u"xmltv"_s, server_.url(u"/f/empty"_s), target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("holds no programme; " + target.toUtf8() + " left as it is")) << r.err.constData();
    EXPECT_EQ(readWholeFile(target), QByteArray("old listing"));
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{u"chanels.dat"_s});
}

// Text bombs that split one programme's text into runs, elements or many
// texts, gzipped to a few hundred kilobytes: each is refused while it is
// read, within a memory limit a fraction of what the text would take.
TEST_F(Feeds, AProgrammesTextIsBoundedWhileReadingUnderAMemoryLimit)
{
    const QByteArray head = "<?xml version=\"1.0\"?><tv><channel id=\"a\"><display-name>A</display-name></channel>\n"
                            "<programme start=\"20261216190000 +0000\" channel=\"a\">";
    const QByteArray megabyte(1024 * 1024 - 8, 'x');
    const QByteArray half(512 * 1024, 'y');
    struct Case {
        const char* what;
        QByteArray packed;
    };
    const Case cases[] = {
        {"runs of a title split by empty elements",
         gzipRepeated(head + "<title>", megabyte + "<i/>", 300, "</title></programme></tv>")},
        {"many descriptions", gzipRepeated(head, "<desc>" + half + "</desc>", 200, "</programme></tv>")},
        {"runs split by comments and CDATA",
         gzipRepeated(head + "<title>", half + "<!-- -->" + "<![CDATA[" + half + "]]>", 100, "</title></programme></tv>")},
        {"credits, which are not kept", gzipRepeated(head + "<title>T</title><credits>", "<actor>" + half + "</actor>", 200,
                                                     "</credits></programme></tv>")},
    };
    // Twice what orbpack's code and libraries take for a small import (about
    // 150 MB of address space), far under the hundreds of megabytes of text.
    // A sanitizer's shadow memory needs terabytes of address space: there the
    // bombs run without the limit.
    constexpr rlim_t kLimit = kSanitized ? 0 : 384ull * 1024 * 1024;
    writeWholeFile(home_.file(u"small.xml"_s), kListing);
    Outcome small = orbpack({u"xmltv"_s, home_.file(u"small.xml"_s), out() + u"/small.dat"_s}, {}, kLimit);
    ASSERT_EQ(small.exitCode, 0) << small.err.constData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.packed.size(), 2 * 1024 * 1024);
        const QString bomb = home_.file(u"bomb.xml.gz"_s);
        writeWholeFile(bomb, c.packed);
        const QString target = out() + u"/chanels.dat"_s;
        writeWholeFile(target, "old listing");
        Outcome r = orbpack({u"xmltv"_s, bomb, target}, {}, kLimit);
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains("the programme that starts on line 2 has more than 1024 KB of text")) << r.err.constData();
        EXPECT_EQ(readWholeFile(target), QByteArray("old listing"));
    }
    // A long description is cut as the writer cuts it, and imported.
    const QString longText = home_.file(u"long.xml.gz"_s);
    writeWholeFile(longText, gzipRepeated(head + "<title>T</title><desc>", "Слово ", 30000, "</desc></programme></tv>"));
    Outcome cut = orbpack({u"xmltv"_s, longText, out() + u"/long.dat"_s}, {}, kLimit);
    EXPECT_EQ(cut.exitCode, 0) << cut.err.constData();
    EXPECT_TRUE(cut.err.contains("cut the texts of 1 programme at 64 KB")) << cut.err.constData();
}

TEST(FeedInputTest, ABombStopsAtTheInflatedLimitWhileStreaming)
{
    ScratchHome home;
    const QString bomb = home.file(u"bomb.gz"_s);
    writeWholeFile(bomb, gzipBomb("<tv>", 2048));
    ASSERT_LT(QFileInfo(bomb).size(), 8 * 1024 * 1024);
    FeedInput input(bomb);
    ASSERT_EQ(input.start(), FeedInput::Result::Opened);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = input.read(buffer.data(), buffer.size())) > 0;)
        total += n;
    EXPECT_EQ(input.failure(), u"it inflates to more than 1536 MB"_s);
    EXPECT_LE(total, FeedLimits{}.maxInflated);
    EXPECT_GT(total, FeedLimits{}.maxInflated - 2 * 1024 * 1024);
}

}  // namespace
