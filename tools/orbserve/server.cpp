/*
 * Serves the teleorb protocol over HTTP through libmicrohttpd. HttpServer::Impl registers
 * callbacks with the engine. request() reads and checks each head and refuses bad ones. Once the
 * request is whole, it gets a login verdict from the LoginQueue, either on the calling thread, on
 * a blocked connection thread, or on a suspended connection, and hands the request to serve().
 * serve() maps the parameters to answers built from files under the root, and FileAnswers keeps
 * the data files' answers in memory. respond() turns an Answer into an engine response,
 * requestDone() writes the log line, and a sweeper thread refuses slow heads with a 408. The
 * expected order of calls is listen, start, then run until stop is called.
 */
#include "server.h"

#include "update/protocol.h"

#include <QByteArray>

#include <charconv>
#include <climits>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Set by stop() and never cleared here. respond() reads it to close each connection, and request()
// reads it to stop suspending connections for login checks.
std::atomic<bool> serverStopping{false};

using Clock = std::chrono::steady_clock;

// fromFile gives the descriptor to the Answer, and respond() moves it into a Body, setting it to
// -1 here. Only one owner ever closes it.
Answer::~Answer()
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Copies the protocol header that answerHeader builds into a std::string, so it can be joined with
// the answer's other bytes.
std::string header(int type, int code, std::uint32_t length)
{
    QByteArray h = answerHeader(type, code, length);
    return std::string(h.constData(), size_t(h.size()));
}

// Owns one descriptor and closes it on scope exit. Copying is deleted so only one Fd closes it,
// and release() hands ownership over, as fromFile does.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A file of the root, opened once. Links are followed only while they stay
// inside the root: a link out of it is refused with a log line.
Fd openInRoot(const ServeOptions& o, const Fd& root, const char* name)
{
    // RESOLVE_BENEATH makes the kernel refuse any resolution that leaves the root directory,
    // including through a symlink, with EXDEV. RESOLVE_NO_MAGICLINKS refuses proc-style magic
    // links with ELOOP.
    struct open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = int(::syscall(SYS_openat2, root.get(), name, &how, sizeof how));
    // Kernels without openat2 report ENOSYS. The fallback's O_NOFOLLOW refuses a symlink as the
    // last component outright (ELOOP) rather than following it.
    if (fd < 0 && errno == ENOSYS)
        fd = ::openat(root.get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a path leaving the root or a refused link is logged. Other failures, such as an absent
    // file, stay silent.
    if (fd < 0 && (errno == EXDEV || errno == ELOOP) && o.note)
        o.note(std::string(name) + " leads out of the root: refused");
    // Returns -1 on failure. Callers test errno right after this call to tell a lack of resources
    // from an absent file.
    return Fd(fd);
}

// The size of a regular file, or -1.
std::int64_t regularSize(const Fd& fd)
{
    struct stat info;
    // Gives -1 for an invalid descriptor, a failed fstat, or anything but a regular file, such as
    // a directory. Callers treat a size of zero or less as no file.
    return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : -1;
}

// Errors that say the server is short of something, not that a file is
// absent: the client is told the server is busy, never "no such file".
bool resourceFault(int error)
{
    // ENOENT, EXDEV, ELOOP, EACCES and EBADF fall outside this list, so they read as an absent
    // file rather than a busy server.
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS || error == EIO ||
           error == EAGAIN || error == EINTR || error == ENOSPC;
}

// "program=N" and "logos=N" of the versions file; false when it could not
// be read for a lack of resources.
bool readVersions(const ServeOptions& o, const Fd& root, int& program, int& logos)
{
    // Zeroed first, so a missing file or a missing key means version 0. Then ver < 0 is false for
    // any non-negative ver, and no update is offered.
    program = logos = 0;
    Fd fd = openInRoot(o, root, "versions");
    // An absent versions file returns true with both versions at 0. Only a lack of resources
    // returns false, which callers answer with 503.
    if (fd.get() < 0)
        return !resourceFault(errno);
    char text[4096];
    // A single read of at most 4096 bytes. Lines are parsed only from what it returned.
    ssize_t got = ::read(fd.get(), text, sizeof text);
    if (got < 0)
        return !resourceFault(errno);
    std::string_view rest(text, std::size_t(got));
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline gives npos: that line takes the rest, and the whole
        // remainder is removed, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // from_chars stops at the first non-digit and leaves n at 0 if no digit comes. So
        // "program=12x" gives 12 and "program=" gives 0.
        const auto number = [&](std::size_t from) {
            int n = 0;
            std::from_chars(line.data() + from, line.data() + line.size(), n);
            return n;
        };
        // A key that appears twice takes its last value.
        if (line.substr(0, 8) == "program=")
            program = number(8);
        else if (line.substr(0, 6) == "logos=")
            logos = number(6);
    }
    return true;
}

// An answer of only a protocol header with length 0 followed by four zero bytes. kind, such as
// "0/3", goes to the log line and the X-Orb-Answer header.
void small(Answer& a, int type, int code)
{
    a.kind = std::to_string(type) + "/" + std::to_string(code);
    a.bytes = header(type, code, 0) + std::string(4, '\0');
}

// The header, then the file from an offset; the descriptor is the answer's.
void fromFile(Answer& a, int type, int code, Fd& fd, std::int64_t size, std::int64_t offset)
{
    // The header declares four bytes fewer than are sent from the offset, so at least four are
    // needed. For size 100 and offset 7, the header says 89 and 93 file bytes follow.
    if (size - offset < 4) {
        a.status = 500;
        a.contentType = "text/plain";
        a.bytes = "the answer's file is too short\n";
        return;
    }
    a.kind = std::to_string(type) + "/" + std::to_string(code);
    a.bytes = header(type, code, std::uint32_t(size - offset - 4));
    a.offset = offset;
    a.length = size - offset;
    // The Answer now owns the descriptor, and the caller's Fd holds -1, so leaving its scope does
    // not close the file being sent.
    a.fd = fd.release();
}

// a must be exactly 8 characters. It is upper-cased before comparing, while b is expected in upper
// case, as %08X produces. Differences are OR-ed over all 8 bytes instead of stopping at the first.
// "1a2b3c4d" matches "1A2B3C4D".
bool sameHex(const std::string& a, const char* b)
{
    if (a.size() != 8)
        return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < 8; ++i)
        diff |= unsigned(std::toupper(static_cast<unsigned char>(a[i])) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

int intParam(const HttpRequest& req, const char* key)
{
    const std::string* v = req.param(key);
    // A missing or non-numeric parameter gives 0, and "5abc" gives 5.
    return v ? std::atoi(v->c_str()) : 0;
}

// Lets textParam return a reference for a missing parameter. A static empty string outlives every
// caller.
const std::string kEmpty;
const std::string& textParam(const HttpRequest& req, const char* key)
{
    const std::string* v = req.param(key);
    return v ? *v : kEmpty;
}

}  // namespace

// A data request is the most frequent one: its answer is kept whole and
// checked by one stat of the file's name, not opened and read each time.
// The name is stat'ed without following a link, so a link is never taken
// from the cache: it goes the opening way, which keeps links inside the
// root. A file changed within the last two seconds is not kept, as its
// times may not have moved yet for a write still going on.
class FileAnswers {
public:
    // Files whose sent part exceeds 16 MiB are never kept and take the opening path on every
    // request.
    static constexpr std::int64_t kMaxKept = 16 * 1024 * 1024;

    // info is the stat taken when the entry was kept, and crcText is compared with the client's
    // stamp. answer holds the header and file bytes; responses under way share it, so replacing an
    // entry never frees bytes still being sent.
    struct Entry {
        struct stat info{};
        std::string crcText;
        std::string kind;
        std::shared_ptr<const std::string> answer;
    };

    // Copies the entry's pointer under a shared lock and stats the file outside it, so concurrent
    // readers never wait for each other. Returns null when nothing is kept, the stat fails, or the
    // file differs from when it was kept.
    std::shared_ptr<const Entry> find(const Fd& root, const char* name)
    {
        std::shared_ptr<const Entry> entry;
        {
            std::shared_lock<std::shared_mutex> lock(mutex_);
            auto it = entries_.find(name);
            if (it == entries_.end())
                return nullptr;
            entry = it->second;
        }
        struct stat now{};
        // Without following links, a name replaced by a symlink stats as the link itself, fails
        // the S_ISREG test in same(), and misses the cache.
        if (::fstatat(root.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now, entry->info))
            return nullptr;
        return entry;
    }

    // Keeps a's file answer (its header bytes and its file) when the file
    // is a settled regular file; a is left as it was.
    void keep(const char* name, const Answer& a, const char* crcText)
    {
        struct stat info{};
        // Only a regular file within kMaxKept that has not changed for two seconds is copied.
        // Otherwise keep() returns and the caller's answer is unchanged.
        if (::fstat(a.fd, &info) != 0 || !S_ISREG(info.st_mode) || a.length > kMaxKept || !settled(info))
            return;
        // A copy of a.bytes is used. pread does not move the file offset, so a.fd stays usable for
        // sending the same answer.
        auto bytes = std::make_shared<std::string>(a.bytes);
        const std::size_t head = bytes->size();
        bytes->resize(head + std::size_t(a.length));
        std::size_t got = 0;
        while (got < std::size_t(a.length)) {
            const ssize_t n = ::pread(a.fd, bytes->data() + head + got, std::size_t(a.length) - got,
                                      off_t(a.offset + std::int64_t(got)));
            if (n < 0 && errno == EINTR)
                continue;
            // An error, or 0 (end of file before a.length bytes because the file shrank), gives up
            // without keeping anything.
            if (n <= 0)
                return;
            got += std::size_t(n);
        }
        struct stat after{};
        // A file written between the two stats fails same() and is not kept, so the cache never
        // holds a mixture of two versions.
        if (::fstat(a.fd, &after) != 0 || !same(after, info))
            return;  // changed while read
        auto entry = std::make_shared<Entry>();
        entry->info = info;
        entry->crcText = crcText;
        entry->kind = a.kind;
        entry->answer = std::move(bytes);
        // An exclusive lock only for the insert. A later keep() of the same name replaces the
        // entry.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        entries_[name] = std::move(entry);
    }

private:
    // Same device and inode mean the name was not replaced by a rename. Size plus mtime and ctime
    // to the nanosecond catch writes in place. A symlink fails at S_ISREG.
    static bool same(const struct stat& a, const struct stat& b)
    {
        return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    // Compares whole seconds of wall-clock time with the later of mtime and ctime. A file changed
    // at second 100 is not kept at 101 (difference 1) but is kept at 102.
    static bool settled(const struct stat& info)
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec) >= 2;
    }

    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

// Lets code outside this file create the cache, whose class is defined only here.
std::shared_ptr<FileAnswers> newFileAnswers()
{
    return std::make_shared<FileAnswers>();
}

// Uses the same test that serve() uses to enter its login branch. request() uses it to decide
// whether the check goes through the LoginQueue.
bool needsLogin(const HttpRequest& req)
{
    return req.path == "/index.php" && textParam(req, "do") == "teleorb" && (req.param("tvc") || req.param("cic"));
}

namespace {

// Answers HTTP 503 and closes the connection. It reads errno for its note, so it must be called
// right after the failing call.
void busyServer(const ServeOptions& o, Answer& a, const std::string& why)
{
    a.status = 503;
    a.contentType = "text/plain";
    a.bytes = "busy\n";
    a.close = true;
    if (o.note)
        o.note(why + ": " + std::strerror(errno) + "; answered 503");
}

// The protocol's "busy" when the server is short of something.
void busyProtocol(const ServeOptions& o, Answer& a, const std::string& why)
{
    if (o.note)
        o.note(why + ": " + std::strerror(errno) + "; answered busy");
    small(a, 0, 0);
}

}  // namespace

void serve(const ServeOptions& o, const HttpRequest& req, Answer& a, const LoginChecker& check)
{
    // Every other path or "do" value gets a 404 before any file is opened.
    if (req.path != "/index.php" || textParam(req, "do") != "teleorb") {
        a.status = 404;
        a.contentType = "text/plain";
        a.bytes = "not found\n";
        return;
    }
    // The scripted hook answers first. When it returns true, a is complete and nothing below runs.
    if (o.scripted && o.scripted(req, a))
        return;
    // An O_PATH handle to the root anchors every later openat2. If the root is missing, root is
    // -1, each open fails with EBADF, and the files read as absent.
    Fd root(::open(o.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0 && resourceFault(errno))
        return busyServer(o, a, "can't open " + o.root);
    const int ver = intParam(req, "ver");
    int programVersion = 0, logoVersion = 0;

    const bool tv = req.param("tvc") != nullptr;
    if (tv || req.param("cic")) {
        const std::string& login = textParam(req, "login");
        const std::string& digest = textParam(req, "pass");
        // A checker passed in by the caller wins. Otherwise the account store decides, and with
        // neither every login is refused.
        LoginCheck verdict = check ? check(login, digest)
                                   : o.accounts ? o.accounts->check(login, digest)
                                                : LoginCheck::Refused;
        // Unavailable is answered "0/0" (busy) and Refused "0/3", both without a body.
        if (verdict == LoginCheck::Unavailable)
            return small(a, 0, 0);
        if (verdict == LoginCheck::Refused)
            return small(a, 0, 3);
        const char* name = tv ? kTvFileName : kCinemaFileName;
        const std::string& stamp = textParam(req, tv ? "tvc" : "cic");
        // A kept answer is sent from memory, with no open or read of the file.
        if (std::shared_ptr<const FileAnswers::Entry> kept = o.answers ? o.answers->find(root, name) : nullptr) {
            // The client's stamp must be 16 characters, and its first 8 must equal the file's CRC
            // text. For example, stamp "1A2B3C4D00000000" against "1A2B3C4D" gives "0/2" instead
            // of the file.
            if (stamp.size() == 16 && sameHex(stamp.substr(0, 8), kept->crcText.c_str()))
                return small(a, 0, 2);
            a.kind = kept->kind;
            a.shared = kept->answer;
            return;
        }
        Fd file = openInRoot(o, root, name);
        // A lack of resources is answered busy. Any other open failure falls through, and an
        // absent file ends at the size check below.
        if (file.get() < 0 && resourceFault(errno))
            return busyProtocol(o, a, std::string("can't open ") + (tv ? kTvFileName : kCinemaFileName));
        // A data file not yet produced by its first import is answered busy rather than refused.
        if (file.get() < 0 && o.importing && o.importing(tv ? kTvFileName : kCinemaFileName)) {
            if (o.note)
                o.note(std::string(tv ? kTvFileName : kCinemaFileName) + " awaits its feed's first import; answered busy");
            return small(a, 0, 0);
        }
        const std::int64_t size = regularSize(file);
        unsigned char crc[4];
        // A file shorter than 18 bytes, and an absent or non-regular one (size -1), is answered
        // "0/3".
        if (size < 18)
            return small(a, 0, 3);
        // The CRC is the four bytes starting 8 bytes before the end of the file.
        if (::pread(file.get(), crc, 4, size - 8) != 4)
            return busyProtocol(o, a, std::string("can't read ") + (tv ? kTvFileName : kCinemaFileName));
        char crcText[9];
        // Read little-endian: bytes 4D 3C 2B 1A give 0x1A2B3C4D and the text "1A2B3C4D".
        std::snprintf(crcText, sizeof crcText, "%08X", crc[0] | crc[1] << 8 | crc[2] << 16 | unsigned(crc[3]) << 24);
        if (stamp.size() == 16 && sameHex(stamp.substr(0, 8), crcText))
            return small(a, 0, 2);
        // The stored file is the header's magic followed by the body.
        fromFile(a, 3, tv ? 1 : 2, file, size, 7);
        // a.fd is set only when fromFile took the descriptor. A file too short for fromFile leaves
        // a 500 answer that is not kept.
        if (o.answers && a.fd >= 0)
            o.answers->keep(name, a, crcText);
        return;
    }
    // The installer is offered first, then the logos, then "0/1". With program=5 and logos=3 in
    // the versions file, ver=4 gives "1/0" if the installer is non-empty, and ver=5 with tv=2
    // gives "1/1".
    if (req.param("checkver")) {
        if (!readVersions(o, root, programVersion, logoVersion))
            return busyServer(o, a, "can't read versions");
        const int logos = intParam(req, "tv");
        if (ver < programVersion) {
            Fd file = openInRoot(o, root, kInstallerName);
            if (file.get() < 0 && resourceFault(errno))
                return busyServer(o, a, std::string("can't open ") + kInstallerName);
            // A missing or empty installer falls through to the logo check.
            if (regularSize(file) > 0)
                return small(a, 1, 0);
        }
        if (logos < logoVersion) {
            Fd file = openInRoot(o, root, "logopak.dll");
            if (file.get() < 0 && resourceFault(errno))
                return busyServer(o, a, "can't open logopak.dll");
            if (regularSize(file) > 0)
                return small(a, 1, 1);
        }
        return small(a, 0, 1);
    }
    if (req.param("getfile")) {
        // The same request asks for either file: the installer while the
        // caller's version is old, else the logo module.
        if (!readVersions(o, root, programVersion, logoVersion))
            return busyServer(o, a, "can't read versions");
        // An old version with a missing or empty installer falls through to the logo module.
        if (ver < programVersion) {
            Fd file = openInRoot(o, root, kInstallerName);
            if (file.get() < 0 && resourceFault(errno))
                return busyServer(o, a, std::string("can't open ") + kInstallerName);
            std::int64_t size = regularSize(file);
            if (size > 0)
                return fromFile(a, 2, 0, file, size, 0);
        }
        // Served from offset 0, so the whole file follows the header.
        Fd file = openInRoot(o, root, "logopak.dll");
        if (file.get() < 0 && resourceFault(errno))
            return busyServer(o, a, "can't open logopak.dll");
        std::int64_t size = regularSize(file);
        if (size > 0)
            return fromFile(a, 2, 1, file, size, 0);
        return small(a, 0, 1);
    }
    // A teleorb request with none of tvc, cic, checkver or getfile.
    a.status = 400;
    a.contentType = "text/plain";
    a.bytes = "unknown request\n";
}

// An empty file name or a failing fopen leaves the log on stderr. owned_ stays false, so stderr is
// never closed.
RequestLog::RequestLog(const std::string& file) : file_(file)
{
    if (!file_.empty())
        out_ = std::fopen(file_.c_str(), "a");
    owned_ = out_ != nullptr;
    if (!out_)
        out_ = stderr;
}

RequestLog::~RequestLog()
{
    if (owned_)
        std::fclose(out_);
}

void RequestLog::reopen()
{
    if (file_.empty())
        return;
    // Opened before taking the lock, so a slow open never holds up writers.
    std::FILE* fresh = std::fopen(file_.c_str(), "a");
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        // On failure the old stream stays in use. On success, the old one is closed only if this
        // log opened it.
        if (fresh) {
            if (owned_)
                std::fclose(out_);
            out_ = fresh;
            owned_ = true;
        }
    }
    if (!fresh)
        note("can't open the log " + file_ + " again: " + std::strerror(errno) + "; writing on to the old one");
}

namespace {

std::string nowText()
{
    // UTC to the second in ISO 8601 form with a trailing Z. That is 20 characters, which fits the
    // 32-byte buffer.
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return when;
}

// A long target is cut, saying how long it was: a line stays readable and
// its size bounded whatever a client sends.
std::string shownTarget(const std::string& target)
{
    // Masked before cutting, so no part of a password ever appears. The byte count reported is the
    // size of the target as sent.
    const std::string masked = maskedTarget(target);
    if (masked.size() <= RequestLog::kShownTarget)
        return escapedForLog(masked);
    return escapedForLog(std::string_view(masked).substr(0, RequestLog::kShownTarget)) + "...[" +
           std::to_string(target.size()) + " bytes]";
}

}  // namespace

// Each line goes out in one write to the file opened for appending, which
// the system keeps whole beside other threads' lines; only a line too long
// to be kept whole on a pipe waits for the others.
void RequestLog::write(const std::string& text)
{
    // Loops over partial writes and retries after EINTR. An error or a zero-byte write drops the
    // rest of the line.
    auto put = [this, &text] {
        const int fd = ::fileno(out_);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    };
    // Short lines share the lock, so many threads write at once. The lock only keeps reopen() from
    // swapping out_ during a write.
    if (text.size() <= PIPE_BUF) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        // fileno gives -1 for a stream with no descriptor, which is written through stdio below
        // under the exclusive lock.
        if (::fileno(out_) >= 0)
            return put();
    }
    // Long lines, and lines for a stream with no descriptor, hold the exclusive lock, so no other
    // line interleaves with them.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (::fileno(out_) >= 0)
        return put();
    std::fputs(text.c_str(), out_);  // a stream in memory
    std::fflush(out_);
}

void RequestLog::line(const std::string& peer, const HttpRequest& req, int status, const std::string& kind)
{
    // The method is cut to 32 bytes before escaping. An empty method or target, as in the
    // sweeper's 408 lines, shows as "-".
    const std::string method =
        req.method.empty() ? "-" : escapedForLog(std::string_view(req.method).substr(0, 32));
    const std::string target = req.target.empty() ? "-" : shownTarget(req.target);
    // Fields are time, peer, then method and target in quotes, status and kind. A status of 0 and
    // an empty kind show as "-".
    write(nowText() + " " + (peer.empty() ? "-" : peer) + " \"" + method + " " + target + "\" " +
          (status ? std::to_string(status) : "-") + " " + (kind.empty() ? "-" : kind) + "\n");
}

void RequestLog::line(const std::string& peer, const HttpRequest& req, const Answer& answer)
{
    line(peer, req, answer.status, answer.kind);
}

void RequestLog::note(const std::string& text)
{
    // Escaped first and then cut to four times kShownTarget, so a note's length stays bounded
    // whatever text it carries.
    std::string shown = escapedForLog(text);
    if (shown.size() > 4 * kShownTarget)
        shown = shown.substr(0, 4 * kShownTarget) + "...";
    write(nowText() + " orbserve: " + shown + "\n");
}

// Returns an empty string when the descriptor limit suffices or cannot be read. Otherwise it
// shrinks limits and returns a note saying so.
std::string fitDescriptorLimit(ServerLimits& limits)
{
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0)
        return {};
    // Each connection needs a descriptor, plus the engine's margin and descriptors kept for files
    // and logs.
    const rlim_t need = rlim_t(limits.connections) + kMarginConnections + kReservedDescriptors;
    if (now.rlim_cur >= need)
        return {};
    rlimit raised = now;
    // The soft limit is raised toward need, but never above the hard limit unless the hard limit
    // is unlimited.
    raised.rlim_cur = now.rlim_max == RLIM_INFINITY ? need : std::min<rlim_t>(need, now.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        now = raised;
    if (now.rlim_cur >= need)
        return {};
    // Connections get what is left after the margin and reserve, but never fewer than 16.
    // perAddress is then capped so it never exceeds the total.
    const int fits = int(now.rlim_cur) - kMarginConnections - kReservedDescriptors;
    const int before = limits.connections;
    limits.connections = std::max(16, fits);
    limits.perAddress = std::min(limits.perAddress, limits.connections);
    return "the descriptor limit " + std::to_string(now.rlim_cur) + " allows " + std::to_string(limits.connections) +
           " connections of " + std::to_string(before) + " (raise it with ulimit -n or LimitNOFILE=)";
}

// Login checks wait for the store on threads of their own: a hung or slow
// store holds those threads and the checks queued for them, never the
// engine's threads, and every check is answered within the bound.
class LoginQueue {
public:
    // Shared by the submitter, a worker and the timer. Whoever moves state first decides the
    // verdict, and later attempts do nothing.
    struct Job {
        std::string login, digest;
        Clock::time_point deadline;
        std::function<void()> wake;  // called once, when the verdict is in or the wait is over
        // Moves once from kPending to kDone or kLate, through the compare-exchange in finish().
        std::atomic<int> state{kPending};
        // Written by the worker before finish() publishes kDone. verdict() reads it only after its
        // acquire load sees kDone, and otherwise answers Unavailable.
        LoginCheck result = LoginCheck::Unavailable;
        std::mutex mutex;
        std::condition_variable done;
        // Set under job.mutex before notify, so wait() cannot miss the wake.
        bool woken = false;
        LoginCheck verdict() const
        {
            return state.load(std::memory_order_acquire) == kDone ? result : LoginCheck::Unavailable;
        }
    };
    static constexpr int kPending = 0, kDone = 1, kLate = 2;
    // Beyond this many queued checks, submit() returns null and the caller answers busy.
    static constexpr std::size_t kMaxWaiting = 4096;

    // Core is a shared_ptr held by every worker, so a worker detached in the destructor still
    // finds its state alive.
    LoginQueue(AccountStore& store, int workers, int waitMs, std::function<void(const std::string&)> note)
        : core_(std::make_shared<Core>(store, std::chrono::milliseconds(waitMs), std::move(note)))
    {
        store.boundWait(std::chrono::milliseconds(waitMs));
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([core = core_] { core->work(); });
        // The timer uses only core_ and is always joined in the destructor, so capturing this
        // outlives no object.
        timer_ = std::thread([this] { core_->watch(); });
    }
    // Stops the workers and timer, answers every pending check late, then waits up to two seconds
    // for the workers to leave.
    ~LoginQueue()
    {
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            core_->stopping = true;
        }
        core_->cv.notify_all();
        core_->timerCv.notify_all();
        timer_.join();
        lateAll();
        // A worker held by a hung store is let go: it keeps the queue's
        // state alive and ends with the process.
        std::unique_lock<std::mutex> lock(core_->mutex);
        const bool ended = core_->exited.wait_for(lock, std::chrono::seconds(2),
                                                  [this] { return core_->running == 0; });
        lock.unlock();
        for (std::thread& t : workers_)
            ended ? t.join() : t.detach();
    }
    // A local store that answers promptly is asked on the caller's thread:
    // handing a check over costs more than the check. One that took long or
    // failed sends the checks to the queue until a queued one is prompt
    // again. False when the check is for the queue.
    bool checkAtOnce(const std::string& login, const std::string& digest, LoginCheck& verdict)
    {
        // Only a local store that has been prompt is asked inline. Everything else goes to the
        // queue.
        if (!core_->store.local() || !core_->prompt.load(std::memory_order_relaxed))
            return false;
        const auto start = Clock::now();
        verdict = core_->store.check(login, digest);
        // A check that fails or is slower than wait/8 turns prompt off. With an 800 ms wait, a 120
        // ms check sends the next ones to the queue.
        if (verdict == LoginCheck::Unavailable || Clock::now() - start > core_->promptLimit())
            core_->prompt.store(false);
        return true;
    }
    // Null when too many checks wait already (the caller answers busy).
    std::shared_ptr<Job> submit(const std::string& login, const std::string& digest, std::function<void()> wake)
    {
        // The deadline is fixed at submission as now plus the configured wait.
        auto job = std::make_shared<Job>();
        job->login = login;
        job->digest = digest;
        job->wake = std::move(wake);
        job->deadline = Clock::now() + core_->wait;
        bool timerIdle = false;
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            // A stopping queue or a full one gives null, and the caller answers busy.
            if (core_->stopping || core_->queue.size() >= kMaxWaiting)
                return nullptr;
            core_->queue.push_back(job);
            // Deadlines come in order: the timer, waiting for an earlier
            // one, needs no word of a later one.
            timerIdle = core_->deadlines.empty();
            // Every deadline is submission time plus the same wait, so appending keeps the deque
            // sorted and the timer only ever looks at its front.
            core_->deadlines.push_back(job);
        }
        core_->cv.notify_one();
        if (timerIdle)
            core_->timerCv.notify_one();
        return job;
    }
    // For the engine's thread-per-connection mode: waits for the verdict.
    static void wait(Job& job)
    {
        std::unique_lock<std::mutex> lock(job.mutex);
        job.done.wait(lock, [&job] { return job.woken; });
    }
    // Every waiting check is answered busy now (the server stops).
    void lateAll()
    {
        // Swaps the deadline list out under the lock and finishes each job outside it. Jobs
        // already done are skipped by the compare-exchange, and queued ones left behind are
        // skipped by work().
        std::deque<std::shared_ptr<Job>> all;
        {
            std::lock_guard<std::mutex> lock(core_->mutex);
            all.swap(core_->deadlines);
        }
        for (auto& job : all)
            core_->finish(*job, kLate);
    }

private:
    struct Core {
        Core(AccountStore& s, Clock::duration w, std::function<void(const std::string&)> n)
            : store(s), wait(w), note(std::move(n))
        {
        }
        // Only the first caller gets past the compare-exchange. The late flag gives one note when
        // the store falls behind and one when it recovers.
        void finish(Job& job, int how)
        {
            int expected = kPending;
            if (!job.state.compare_exchange_strong(expected, how, std::memory_order_acq_rel))
                return;
            if (how == kLate && !late.exchange(true))
                note("accounts: the store did not answer within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) +
                     " ms; logins are answered \"busy\" until it does");
            if (how == kDone && late.load() && late.exchange(false))
                note("accounts: the store answers in time again");
            // A queued check answered within promptLimit of its submission (deadline minus wait)
            // lets checks run on the caller's thread again.
            if (how == kDone && job.result != LoginCheck::Unavailable &&
                Clock::now() - (job.deadline - wait) <= promptLimit())
                prompt.store(true, std::memory_order_relaxed);
            {
                std::lock_guard<std::mutex> lock(job.mutex);
                job.woken = true;
            }
            job.done.notify_all();
            // wake resumes a suspended connection, and only after state is set, so the engine's
            // next call to request() sees the verdict.
            if (job.wake)
                job.wake();
        }
        void work()
        {
            // running counts workers inside the loop, so the destructor can wait for them through
            // exited.
            std::unique_lock<std::mutex> lock(mutex);
            ++running;
            while (true) {
                cv.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                std::shared_ptr<Job> job = std::move(queue.front());
                queue.pop_front();
                if (job->state.load() != kPending)
                    continue;  // answered busy already: the store is not asked
                // The store is asked without the lock, so a slow store holds only this worker and
                // not submit(), the timer or the other workers.
                lock.unlock();
                job->result = store.check(job->login, job->digest);
                finish(*job, kDone);
                lock.lock();
            }
            --running;
            exited.notify_all();
        }
        // Drops jobs already answered from the front, sleeps until the front job's deadline, then
        // answers it late outside the lock.
        void watch()
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stopping) {
                while (!deadlines.empty() && deadlines.front()->state.load() != kPending)
                    deadlines.pop_front();
                if (deadlines.empty()) {
                    // No deadline is pending, so it sleeps until submit() signals an
                    // empty-to-non-empty change or the destructor signals stop.
                    timerCv.wait(lock);
                    continue;
                }
                std::shared_ptr<Job> first = deadlines.front();
                if (Clock::now() < first->deadline) {
                    timerCv.wait_until(lock, first->deadline);
                    continue;
                }
                deadlines.pop_front();
                lock.unlock();
                finish(*first, kLate);
                lock.lock();
            }
        }

        // A check on the caller's thread longer than this sends the next
        // ones to the queue.
        Clock::duration promptLimit() const { return wait / 8; }

        AccountStore& store;
        const Clock::duration wait;
        std::atomic<bool> prompt{true};
        std::function<void(const std::string&)> note;
        std::mutex mutex;
        std::condition_variable cv, timerCv, exited;
        std::deque<std::shared_ptr<Job>> queue, deadlines;
        bool stopping = false;
        int running = 0;
        std::atomic<bool> late{false};
    };

    std::shared_ptr<Core> core_;
    std::vector<std::thread> workers_;
    std::thread timer_;
};

namespace {

// One connection as the server follows it.
struct Conn {
    std::string peer;
    int fd = -1;
    // Decided when the connection is accepted. The connection is kept open so its first request
    // can be answered 503 instead of being dropped.
    bool refused = false;  // beyond a limit: its request is answered 503
    Clock::time_point accepted = Clock::now();
    std::mutex mutex;
    // Waiting covers the time between requests and while a head arrives, Answering the time after
    // the head is read, and Expired the time after the sweeper sent a 408. Expired is never left.
    enum Phase { Waiting, Answering, Expired } phase = Waiting;
    // The sweeper takes the baseline on its first pass after a wait begins. A later count above it
    // marks the head as started.
    long long baseline = 0;            // bytes received when the wait for a head began; -1: not taken yet
    Clock::time_point headStart{};     // when the head's first byte was seen
    bool headStarted = false;
};

// One request, from its target to its log line.
struct Exchange {
    // Created by requestStarted and freed by requestDone. started means the head was checked, and
    // answered means a response was queued.
    HttpRequest req;
    bool started = false;
    bool answered = false;
    int status = 0;
    std::string kind;
    std::shared_ptr<LoginQueue::Job> job;
};

// Gives the reason phrase that forms the body of a refusal.
const char* reason(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// The bytes a TCP connection received so far, or -1 (not TCP).
long long bytesReceived(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    // Older kernels return a shorter tcp_info without this field, so the returned size is checked
    // and -1 given instead.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    return (long long)info.tcpi_bytes_received;
}

std::string peerText(const sockaddr* address)
{
    // The peer reads "-" when its address is neither IPv4 nor IPv6.
    char host[INET6_ADDRSTRLEN] = "-";
    if (address && address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, host, sizeof host);
    else if (address && address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, host, sizeof host);
    return host;
}

// The body of an answer: the inline bytes, then the file read at its
// offset, or a test answer's own bytes.
struct Body {
    // head holds the inline bytes (the protocol header) and fd, offset and length the file part.
    // script replaces both for a scripted answer, and the destructor closes fd when the engine
    // calls freeBody.
    std::string head;
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::function<long(std::uint64_t, char*, std::size_t)> script;
    ~Body()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// pos counts bytes from the start of the whole body. For an 8-byte head and max 16384 at pos 0, it
// copies the head, then up to 16376 file bytes starting at offset.
ssize_t readBody(void* cls, std::uint64_t pos, char* buffer, std::size_t max)
{
    Body& b = *static_cast<Body*>(cls);
    if (b.script) {
        long n = b.script(pos, buffer, max);
        return n < 0 ? ssize_t(MHD_CONTENT_READER_END_WITH_ERROR) : ssize_t(n);
    }
    std::size_t given = 0;
    if (pos < b.head.size()) {
        given = std::min(max, b.head.size() - std::size_t(pos));
        std::memcpy(buffer, b.head.data() + pos, given);
        pos += given;
    }
    const std::uint64_t at = pos - b.head.size();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(max - given, std::uint64_t(b.length) - at));
    if (want == 0)
        return ssize_t(given);
    ssize_t n;
    do
        n = ::pread(b.fd, buffer + given, want, off_t(b.offset + std::int64_t(at)));
    while (n < 0 && errno == EINTR);
    // If the file gives nothing and no head bytes were copied, the response ends with an error. If
    // head bytes were copied, they go out and the next call reports the error.
    if (n <= 0 && given == 0)
        return MHD_CONTENT_READER_END_WITH_ERROR;  // the file shrank: its length can't be kept
    return ssize_t(given) + std::max<ssize_t>(n, 0);
}

void freeBody(void* cls)
{
    delete static_cast<Body*>(cls);
}

}  // namespace

struct HttpServer::Impl {
    const ServeOptions& options;
    RequestLog& log;
    ServerLimits limits;
    int listenFd = -1;
    MHD_Daemon* daemon = nullptr;
    // Null without an account store, and then logins are checked directly inside serve().
    std::unique_ptr<LoginQueue> logins;

    std::mutex connsMutex;
    // Every live connection, so the sweeper can walk them. perAddress and total count connections,
    // refused ones included.
    std::unordered_set<Conn*> conns;
    std::unordered_map<std::string, int> perAddress;
    int total = 0;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool stopped = false;
    std::thread sweeper;

    // The engine's own messages, at most a few a second.
    std::mutex engineNoteMutex;
    std::time_t engineNoteSecond = 0;
    int engineNotes = 0;

    Impl(const ServeOptions& o, RequestLog& l, const ServerLimits& lim) : options(o), log(l), limits(lim) {}

    void note(const std::string& text) { log.note(text); }

    // Keeps at most 5 engine messages per wall-clock second. vsnprintf cuts a message at 511
    // bytes, and trailing newlines and spaces are dropped.
    static void engineNote(void* cls, const char* format, va_list args)
    {
        auto* d = static_cast<Impl*>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        const std::time_t now = std::time(nullptr);
        {
            std::lock_guard<std::mutex> lock(d->engineNoteMutex);
            if (now != d->engineNoteSecond) {
                d->engineNoteSecond = now;
                d->engineNotes = 0;
            }
            if (++d->engineNotes > 5)
                return;
        }
        d->note("http: " + line);
    }

    static void connectionEvent(void* cls, MHD_Connection* c, void** socketContext,
                                enum MHD_ConnectionNotificationCode what)
    {
        auto* d = static_cast<Impl*>(cls);
        // When a connection opens, it gets a Conn and its counts. When it closes, the counts are
        // decremented and the Conn is deleted, under the same lock the sweeper holds.
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new Conn;
            const MHD_ConnectionInfo* address = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            conn->peer = peerText(address ? address->client_addr : nullptr);
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = fd ? fd->connect_fd : -1;
            std::lock_guard<std::mutex> lock(d->connsMutex);
            const int fromPeer = ++d->perAddress[conn->peer];
            // With a limit of 100 connections, the 101st concurrent one is marked refused. So is
            // the ninth from one address when perAddress is 8.
            conn->refused = ++d->total > d->limits.connections || fromPeer > d->limits.perAddress;
            d->conns.insert(conn);
            *socketContext = conn;
        } else if (auto* conn = static_cast<Conn*>(*socketContext)) {
            std::lock_guard<std::mutex> lock(d->connsMutex);
            d->conns.erase(conn);
            --d->total;
            if (--d->perAddress[conn->peer] <= 0)
                d->perAddress.erase(conn->peer);
            delete conn;
            *socketContext = nullptr;
        }
    }

    static Conn* connOf(MHD_Connection* c)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        // The Conn that connectionEvent stored, or null if the engine has none.
        return info ? static_cast<Conn*>(info->socket_context) : nullptr;
    }

    // The engine calls this with the raw target before any parsing, so even a request refused
    // early has an Exchange and a log line.
    static void* requestStarted(void*, const char* uri, MHD_Connection*)
    {
        auto* x = new Exchange;
        x->req.target = uri ? uri : "";
        return x;
    }

    static void requestDone(void* cls, MHD_Connection* c, void** context, enum MHD_RequestTerminationCode how)
    {
        auto* d = static_cast<Impl*>(cls);
        auto* x = static_cast<Exchange*>(*context);
        Conn* conn = connOf(c);
        if (conn) {
            std::lock_guard<std::mutex> lock(conn->mutex);
            // The next head on a kept-alive connection gets a fresh wait: the baseline is retaken
            // and the head clock restarts. An expired connection stays expired.
            if (conn->phase != Conn::Expired) {
                conn->phase = Conn::Waiting;
                conn->baseline = -1;
                conn->headStarted = false;
            }
        }
        if (x) {
            // An answer that did not go out whole says why.
            std::string kind = x->kind.empty() ? "-" : x->kind;
            // Only a response that was queued and then not completed gets a cut suffix. It shows
            // whether the client stalled, the server stopped, or the client went away.
            if (x->answered && how != MHD_REQUEST_TERMINATED_COMPLETED_OK)
                kind += how == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? " cut:stalled"
                        : how == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN ? " cut:stopping"
                                                                        : " cut:gone";
            d->log.line(conn ? conn->peer : std::string("-"), x->req, x->status, kind);
            delete x;
            *context = nullptr;
        }
    }

    MHD_Result respond(MHD_Connection* c, Exchange& x, Answer& a)
    {
        MHD_Response* r = nullptr;
        // There are three kinds of body: a file or scripted body read through readBody, a cached
        // answer shared without copying, and inline bytes the engine copies.
        if (a.body || a.fd >= 0) {
            auto* body = new Body;
            body->head = std::move(a.bytes);
            body->fd = std::exchange(a.fd, -1);
            body->offset = a.offset;
            body->length = a.length;
            body->script = std::move(a.body);
            // A scripted body declares its own length. A file body is the head plus the file
            // section, for example 8 + 93 = 101 bytes.
            const std::uint64_t size = body->script ? a.declaredLength : body->head.size() + std::uint64_t(body->length);
            r = MHD_create_response_from_callback(size, body->script ? 1024 : 16 * 1024, readBody, body, freeBody);
            if (!r)
                delete body;
        } else if (a.shared) {
            // A heap copy of the shared_ptr keeps the cached bytes alive until the engine frees
            // the response, even if the cache replaces the entry meanwhile.
            auto* held = new std::shared_ptr<const std::string>(std::move(a.shared));
            r = MHD_create_response_from_buffer_with_free_callback_cls(
                (*held)->size(), const_cast<char*>((*held)->data()),
                [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, held);
            if (!r)
                delete held;
        } else {
            r = MHD_create_response_from_buffer(a.bytes.size(), a.bytes.data(), MHD_RESPMEM_MUST_COPY);
        }
        if (!r) {
            note("no memory for an answer; the connection is closed");
            return MHD_NO;
        }
        MHD_add_response_header(r, "Content-Type", a.contentType.c_str());
        MHD_add_response_header(r, "Cache-Control", "no-store");
        if (!a.kind.empty())
            MHD_add_response_header(r, "X-Orb-Answer", a.kind.c_str());
        if (a.status == 405)
            MHD_add_response_header(r, "Allow", "GET, HEAD");
        // HTTP/1.0 keep-alive needs an explicit Keep-Alive header, which HTTP/1.1 does not.
        if (a.close || !x.req.keepAlive || serverStopping)
            MHD_add_response_header(r, "Connection", "close");
        else if (x.req.minor == 0)
            MHD_set_response_options(r, MHD_RF_SEND_KEEP_ALIVE_HEADER, MHD_RO_END);
        // Recorded before queueing, so requestDone logs this status and kind.
        x.status = a.status;
        x.kind = a.kind;
        x.answered = true;
        MHD_Result queued = MHD_queue_response(c, unsigned(a.status), r);
        // Drops this reference. A queued response is still held by the engine until it is sent.
        MHD_destroy_response(r);
        return queued;
    }

    MHD_Result refuse(MHD_Connection* c, Exchange& x, int status)
    {
        // Every refusal closes the connection, so nothing more from the client is read.
        Answer a;
        a.status = status;
        a.contentType = "text/plain";
        a.bytes = std::string(reason(status)) + "\n";
        a.close = true;
        return respond(c, x, a);
    }

    // The engine calls once the head is in (the request is read and
    // checked, nothing answered yet: an answer queued now would end the
    // connection), then once the request is whole, and again after a
    // login check let the connection go on.
    static MHD_Result request(void* cls, MHD_Connection* c, const char*, const char* method, const char* version,
                              const char*, std::size_t* uploadSize, void** context)
    {
        auto* d = static_cast<Impl*>(cls);
        auto* x = static_cast<Exchange*>(*context);
        // Covers a call that arrives without the Exchange requestStarted makes.
        if (!x)
            *context = x = new Exchange;
        // After a response is queued, any further calls only discard body data.
        if (x->answered) {
            *uploadSize = 0;  // a body sent anyway is not read
            return MHD_YES;
        }
        if (!x->started) {
            x->started = true;
            Conn* conn = connOf(c);
            if (conn) {
                std::lock_guard<std::mutex> lock(conn->mutex);
                if (conn->phase == Conn::Expired)
                    return MHD_NO;  // refused for its deadline already
                conn->phase = Conn::Answering;
            }
            HttpRequest& req = x->req;
            req.method = method ? method : "";
            // Any version other than exactly HTTP/1.0 is treated as HTTP/1.1.
            req.minor = version && std::strcmp(version, MHD_HTTP_VERSION_1_0) == 0 ? 0 : 1;
            req.keepAlive = req.minor >= 1;
            // A copy is passed, because readTarget fills req and a view into req.target could
            // change under it.
            int status = readTarget(std::string(req.target), req);
            if (!status) {
                HeaderLines headers;
                MHD_get_connection_values_n(
                    c, MHD_HEADER_KIND,
                    [](void* list, enum MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                       std::size_t valueSize) {
                        static_cast<HeaderLines*>(list)->emplace_back(std::string(key, keySize),
                                                                      std::string(value ? value : "", valueSize));
                        return MHD_YES;
                    },
                    &headers);
                status = checkHeaders(headers, req);
            }
            // The first failing check sets the status, in this order: target, headers, method,
            // limit. So a refused connection that sends POST gets 405, not 503.
            if (!status && req.method != "GET" && req.method != "HEAD")
                status = 405;
            if (!status && conn && conn->refused) {
                d->noteLimit();
                status = 503;
            }
            // A refusal ends the connection: whatever else was sent is not read.
            return status ? d->refuse(c, *x, status) : MHD_YES;
        }
        // Body data arrives in later calls and is consumed here unread.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        // Only login requests, with a queue and a store that may wait, go this way. x->job being
        // set means this is the call after a queued check.
        if (!x->job && d->logins && needsLogin(x->req) && d->options.accounts->mayWait()) {
            const std::string* login = x->req.param("login");
            const std::string* digest = x->req.param("pass");
            LoginCheck verdict;
            if (d->logins->checkAtOnce(login ? *login : "", digest ? *digest : "", verdict)) {
                Answer a;
                serve(d->options, x->req, a, [verdict](const std::string&, const std::string&) { return verdict; });
                return d->respond(c, *x, a);
            }
            if (d->limits.threadPerConnection) {
                // In thread-per-connection mode, blocking here holds only this connection's
                // thread. A null job falls through to a busy answer.
                x->job = d->logins->submit(login ? *login : "", digest ? *digest : "", {});
                if (x->job)
                    LoginQueue::wait(*x->job);
            } else if (!serverStopping) {
                // Held without a thread until the store answers or the wait
                // is over; then the engine calls again.
                MHD_suspend_connection(c);
                x->job = d->logins->submit(login ? *login : "", digest ? *digest : "", [c] { MHD_resume_connection(c); });
                if (x->job)
                    return MHD_YES;
                // Submission failed, so the connection is resumed here and answered busy below.
                MHD_resume_connection(c);
            }
            // A full or stopping queue, or a stop during epoll mode, answers "0/0" without asking
            // the store.
            if (!x->job) {
                Answer a;
                serve(d->options, x->req, a, [](const std::string&, const std::string&) { return LoginCheck::Unavailable; });
                return d->respond(c, *x, a);
            }
        }
        Answer a;
        if (x->job) {
            // On the call after a resume, a late job gives Unavailable, which serve answers as
            // busy.
            const LoginCheck verdict = x->job->verdict();
            serve(d->options, x->req, a, [verdict](const std::string&, const std::string&) { return verdict; });
        } else {
            serve(d->options, x->req, a);
        }
        return d->respond(c, *x, a);
    }

    std::atomic<long long> lastLimitNote{0};
    // At most one note per wall-clock second. The exchange makes only the first caller in a second
    // see a new value.
    void noteLimit()
    {
        const long long now = std::time(nullptr);
        if (lastLimitNote.exchange(now) != now)
            note("a connection beyond the limit (" + std::to_string(limits.connections) + " in all, " +
                 std::to_string(limits.perAddress) + " from one address) answered 503");
    }

    // Heads that outlive their deadline are refused with a 408; the engine
    // itself ends connections that make no progress.
    void sweep()
    {
        // The body "Request Timeout\n" is 16 bytes, matching Content-Length. sizeof minus one
        // leaves out the terminating NUL.
        static const char timeout[] = "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\n"
                                      "Content-Length: 16\r\nConnection: close\r\n\r\nRequest Timeout\n";
        std::unique_lock<std::mutex> stopLock(stopMutex);
        // Runs every 500 ms until stop() sets stopped. stopMutex is released during each pass so
        // stop() never waits on it.
        while (!stopCv.wait_for(stopLock, std::chrono::milliseconds(500), [this] { return stopped; })) {
            stopLock.unlock();
            const auto now = Clock::now();
            std::vector<std::string> expired;
            {
                std::lock_guard<std::mutex> lock(connsMutex);
                for (Conn* conn : conns) {
                    std::lock_guard<std::mutex> connLock(conn->mutex);
                    if (conn->phase != Conn::Waiting)
                        continue;
                    bool late = false;
                    if (conn->refused) {
                        // Beyond a limit: a short while to send its request.
                        late = now - conn->accepted > std::chrono::seconds(2);
                    } else if (!conn->headStarted) {
                        // The first pass takes the baseline. A later pass seeing more bytes, or no
                        // TCP counters at all, starts the head clock, so timing starts within one
                        // 500 ms tick of the first byte.
                        const long long got = bytesReceived(conn->fd);
                        if (conn->baseline < 0)
                            conn->baseline = got;
                        else if (got < 0 || got > conn->baseline) {
                            conn->headStarted = true;
                            conn->headStart = now;
                        }
                    } else {
                        // With headSeconds at 10, a head still incomplete 10 seconds after its
                        // first byte is refused.
                        late = now - conn->headStart > std::chrono::seconds(limits.headSeconds);
                    }
                    if (late) {
                        // Marked Expired, so request() will not answer. The non-blocking send
                        // never waits on a full buffer, and shutdown makes the engine notice and
                        // close.
                        conn->phase = Conn::Expired;
                        (void)!::send(conn->fd, timeout, sizeof timeout - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                        ::shutdown(conn->fd, SHUT_RDWR);
                        expired.push_back(conn->peer);
                    }
                }
            }
            // Logged after every lock is released, since the log takes its own lock.
            for (const std::string& peer : expired)
                log.line(peer, HttpRequest(), 408, {});
            stopLock.lock();
        }
    }
};

HttpServer::HttpServer(const ServeOptions& options, RequestLog& log, const ServerLimits& limits)
    : d(std::make_unique<Impl>(options, log, limits))
{
}

HttpServer::~HttpServer()
{
    // The daemon is stopped before the sweeper is joined and the queue destroyed, so no engine
    // callback runs against a freed queue.
    stop();
    if (d->daemon)
        MHD_stop_daemon(d->daemon);
    if (d->sweeper.joinable())
        d->sweeper.join();
    d->logins.reset();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
}

// Tries each resolved address until one binds and listens. Returns the bound port, so port 0 gives
// the one the system chose, or -1 with the last error.
int HttpServer::listen(const ListenOptions& where, std::string* error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(where.port);
    if (int rc = ::getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        *error = ::gai_strerror(rc);
        return -1;
    }
    for (addrinfo* ai = found; ai && d->listenFd < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Connections inherit a fixed send buffer: a client that never reads
        // holds that much of the kernel's memory, not the megabytes the
        // buffer would grow to, and makes the server produce no more.
        int sendBuffer = kSendBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (fd >= 0 && ::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4096) == 0) {
            d->listenFd = fd;
        } else {
            *error = std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (d->listenFd < 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&bound), &size);
    // The port lies in a different field for IPv4 and IPv6, so it is read by family.
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool HttpServer::start(std::string* error)
{
    Impl& s = *d;
    // The queue gets 8 worker threads, and its notes go to the request log.
    if (s.options.accounts)
        s.logins = std::make_unique<LoginQueue>(*s.options.accounts, 8, s.limits.storeWaitMs,
                                                [&s](const std::string& text) { s.note(text); });
    unsigned flags = MHD_USE_ERROR_LOG | MHD_USE_ITC;
    // A thread count of 0 uses the hardware concurrency, at least 1.
    unsigned threads = s.limits.threads > 0 ? unsigned(s.limits.threads)
                                            : std::max(1u, std::thread::hardware_concurrency());
    if (s.limits.threadPerConnection) {
        flags |= MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD;
        threads = 1;
    } else {
        // The epoll thread pool needs suspend and resume for login checks that wait without
        // holding a thread.
        flags |= MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_SUSPEND_RESUME;
    }
    // Without a listening socket, connections arrive only through addConnection.
    if (s.listenFd < 0)
        flags |= MHD_USE_NO_LISTEN_SOCKET;
    std::vector<MHD_OptionItem> o = {
        {MHD_OPTION_EXTERNAL_LOGGER, intptr_t(&Impl::engineNote), &s},
        {MHD_OPTION_CONNECTION_LIMIT, s.limits.connections + kMarginConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, s.limits.perAddress + std::min(16, s.limits.perAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, s.limits.idleSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(kMaxHead), nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 0, nullptr},
        {MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&Impl::connectionEvent), &s},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Impl::requestStarted), &s},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Impl::requestDone), &s},
    };
    if (s.listenFd >= 0)
        o.push_back({MHD_OPTION_LISTEN_SOCKET, s.listenFd, nullptr});
    if (threads > 1)
        o.push_back({MHD_OPTION_THREAD_POOL_SIZE, intptr_t(threads), nullptr});
    o.push_back({MHD_OPTION_END, 0, nullptr});
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::request, &s, MHD_OPTION_ARRAY, o.data(),
                                MHD_OPTION_END);
    if (!s.daemon) {
        *error = std::string("the HTTP engine did not start: ") + std::strerror(errno);
        return false;
    }
    // Started only once the daemon runs, and joined in the destructor.
    s.sweeper = std::thread([&s] { s.sweep(); });
    return true;
}

void HttpServer::run()
{
    // Blocks until stop() is called, then shuts down in order.
    std::unique_lock<std::mutex> lock(d->stopMutex);
    d->stopCv.wait(lock, [this] { return d->stopped; });
    lock.unlock();
    if (!d->daemon)
        return;
    // Checks waiting for the store are answered now; answers under way get
    // a moment.
    if (d->logins)
        d->logins->lateAll();
    // Stops accepting, then waits up to 300 × 10 ms, or 3 seconds, for open connections to finish.
    MHD_quiesce_daemon(d->daemon);
    for (int i = 0; i < 300; ++i) {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
        if (!info || info->num_connections == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HttpServer::stop()
{
    // Wakes run() and the sweeper through the same condition variable.
    serverStopping = true;
    {
        std::lock_guard<std::mutex> lock(d->stopMutex);
        d->stopped = true;
    }
    d->stopCv.notify_all();
}

bool HttpServer::addConnection(int socket, const sockaddr* peer, socklen_t size)
{
    // Hands an already accepted socket to the engine. Returns false before start().
    return d->daemon && MHD_add_connection(d->daemon, socket, peer, size) == MHD_YES;
}
