#include "server.h"

#include "update/protocol.h"

#include <QByteArray>

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

std::atomic<bool> serverStopping{false};

Answer::~Answer()
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

std::string header(int type, int code, std::uint32_t length)
{
    QByteArray h = answerHeader(type, code, length);
    return std::string(h.constData(), size_t(h.size()));
}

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
    struct open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = int(::syscall(SYS_openat2, root.get(), name, &how, sizeof how));
    if (fd < 0 && errno == ENOSYS)
        fd = ::openat(root.get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && (errno == EXDEV || errno == ELOOP) && o.note)
        o.note(std::string(name) + " leads out of the root: refused");
    return Fd(fd);
}

// The size of a regular file, or -1.
std::int64_t regularSize(const Fd& fd)
{
    struct stat info;
    return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : -1;
}

// "program=N" and "logos=N" of the versions file.
void readVersions(const ServeOptions& o, const Fd& root, int& program, int& logos)
{
    program = logos = 0;
    Fd fd = openInRoot(o, root, "versions");
    char text[4096];
    ssize_t got = fd.get() >= 0 ? ::read(fd.get(), text, sizeof text - 1) : -1;
    if (got <= 0)
        return;
    text[got] = 0;
    for (char* line = std::strtok(text, "\n"); line; line = std::strtok(nullptr, "\n")) {
        if (std::strncmp(line, "program=", 8) == 0)
            program = std::atoi(line + 8);
        else if (std::strncmp(line, "logos=", 6) == 0)
            logos = std::atoi(line + 6);
    }
}

void small(Answer& a, int type, int code)
{
    a.kind = std::to_string(type) + "/" + std::to_string(code);
    a.bytes = header(type, code, 0) + std::string(4, '\0');
}

// The header, then the file from an offset; the descriptor is the answer's.
void fromFile(Answer& a, int type, int code, Fd& fd, std::int64_t size, std::int64_t offset)
{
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
    a.fd = fd.release();
}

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
    return v ? std::atoi(v->c_str()) : 0;
}

const std::string kEmpty;
const std::string& textParam(const HttpRequest& req, const char* key)
{
    const std::string* v = req.param(key);
    return v ? *v : kEmpty;
}

}  // namespace

void serve(const ServeOptions& o, const HttpRequest& req, Answer& a)
{
    if (req.path != "/index.php" || textParam(req, "do") != "teleorb") {
        a.status = 404;
        a.contentType = "text/plain";
        a.bytes = "not found\n";
        return;
    }
    if (o.scripted && o.scripted(req, a))
        return;
    Fd root(::open(o.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int ver = intParam(req, "ver");
    int programVersion = 0, logoVersion = 0;

    const bool tv = req.param("tvc") != nullptr;
    if (tv || req.param("cic")) {
        LoginCheck login = o.accounts ? o.accounts->check(textParam(req, "login"), textParam(req, "pass"))
                                      : LoginCheck::Refused;
        if (login == LoginCheck::Unavailable)
            return small(a, 0, 0);
        if (login == LoginCheck::Refused)
            return small(a, 0, 3);
        Fd file = openInRoot(o, root, tv ? kTvFileName : kCinemaFileName);
        const std::int64_t size = regularSize(file);
        unsigned char crc[4];
        if (size < 18 || ::pread(file.get(), crc, 4, size - 8) != 4)
            return small(a, 0, 3);
        char crcText[9];
        std::snprintf(crcText, sizeof crcText, "%08X", crc[0] | crc[1] << 8 | crc[2] << 16 | unsigned(crc[3]) << 24);
        const std::string& stamp = textParam(req, tv ? "tvc" : "cic");
        if (stamp.size() == 16 && sameHex(stamp.substr(0, 8), crcText))
            return small(a, 0, 2);
        // The stored file is the header's magic followed by the body.
        return fromFile(a, 3, tv ? 1 : 2, file, size, 7);
    }
    if (req.param("checkver")) {
        readVersions(o, root, programVersion, logoVersion);
        const int logos = intParam(req, "tv");
        if (ver < programVersion && regularSize(openInRoot(o, root, kInstallerName)) > 0)
            return small(a, 1, 0);
        if (logos < logoVersion && regularSize(openInRoot(o, root, "logopak.dll")) > 0)
            return small(a, 1, 1);
        return small(a, 0, 1);
    }
    if (req.param("getfile")) {
        // The same request asks for either file: the installer while the
        // caller's version is old, else the logo module.
        readVersions(o, root, programVersion, logoVersion);
        if (ver < programVersion) {
            Fd file = openInRoot(o, root, kInstallerName);
            std::int64_t size = regularSize(file);
            if (size > 0)
                return fromFile(a, 2, 0, file, size, 0);
        }
        Fd file = openInRoot(o, root, "logopak.dll");
        std::int64_t size = regularSize(file);
        if (size > 0)
            return fromFile(a, 2, 1, file, size, 0);
        return small(a, 0, 1);
    }
    a.status = 400;
    a.contentType = "text/plain";
    a.bytes = "unknown request\n";
}

RequestLog::RequestLog(const std::string& file)
{
    if (!file.empty())
        out_ = std::fopen(file.c_str(), "a");
    if (!out_)
        out_ = stderr;
}

namespace {

std::string nowText()
{
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return when;
}

}  // namespace

void RequestLog::line(const std::string& peer, const HttpRequest& req, const Answer& answer)
{
    const std::string method = req.method.empty() ? "-" : escapedForLog(req.method);
    const std::string target = req.target.empty() ? "-" : escapedForLog(maskedTarget(req.target));
    const std::string when = nowText();
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "%s %s \"%s %s\" %d %s\n", when.c_str(), peer.empty() ? "-" : peer.c_str(), method.c_str(),
                 target.c_str(), answer.status, answer.kind.empty() ? "-" : answer.kind.c_str());
    std::fflush(out_);
}

void RequestLog::note(const std::string& text)
{
    const std::string when = nowText();
    const std::string line = escapedForLog(text);
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "%s orbserve: %s\n", when.c_str(), line.c_str());
    std::fflush(out_);
}

namespace {

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

bool sendAll(int socket, const char* data, std::size_t size, int flags = 0)
{
    while (size > 0) {
        ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The status line, the headers and the answer. Returns whether the
// connection can carry another request.
bool writeAnswer(int socket, const HttpRequest& req, Answer& a, bool keepAlive)
{
    const std::uint64_t bodySize = a.writeBody ? a.declaredLength : a.bytes.size() + std::uint64_t(a.length);
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) +
                       "\r\nContent-Type: " + a.contentType + "\r\nContent-Length: " + std::to_string(bodySize) +
                       "\r\nCache-Control: no-store\r\n";
    if (!a.kind.empty())
        head += "X-Orb-Answer: " + a.kind + "\r\n";
    if (a.status == 405)
        head += "Allow: GET, HEAD\r\n";
    head += keepAlive ? (req.minor == 0 ? "Connection: keep-alive\r\n" : "") : "Connection: close\r\n";
    head += "\r\n";
    if (req.method == "HEAD")
        return sendAll(socket, head.data(), head.size()) && keepAlive;
    if (a.writeBody)
        return sendAll(socket, head.data(), head.size(), MSG_MORE) && a.writeBody(socket) && keepAlive;
    // One segment for a small answer; the file goes by sendfile after it.
    head += a.bytes;
    if (!sendAll(socket, head.data(), head.size(), a.fd >= 0 ? MSG_MORE : 0))
        return false;
    off_t at = a.offset;
    std::int64_t left = a.length;
    while (left > 0) {
        ssize_t n = ::sendfile(socket, a.fd, &at, std::size_t(std::min<std::int64_t>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // a stalled reader, or the file shrank: the length can't be kept
        left -= n;
    }
    return keepAlive;
}

std::string peerText(const sockaddr_storage& address)
{
    char host[INET6_ADDRSTRLEN] = "-";
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, host, sizeof host);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, host, sizeof host);
    return host;
}

using Clock = std::chrono::steady_clock;

}  // namespace

HttpServer::~HttpServer()
{
    for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            ::close(fd);
}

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
    for (addrinfo* ai = found; ai && listenFd_ < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (fd >= 0 && ::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
            listenFd_ = fd;
        } else {
            *error = std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        return -1;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

void HttpServer::stop()
{
    serverStopping = true;
    char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);
}

void HttpServer::run()
{
    while (!serverStopping) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (active_ >= kMaxConnections) {
            static const char busy[] =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        ++active_;
        std::thread([this, fd, who = peerText(peer)] {
            handleConnection(fd, who);
            ::close(fd);
            --active_;
        }).detach();
    }
    // Answers under way get a moment; the connections see the stop pipe.
    for (int i = 0; i < 300 && active_ > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void HttpServer::handleConnection(int socket, const std::string& peer)
{
    timeval stall{kSendStallSeconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    std::string buffer;
    bool first = true;
    while (!serverStopping) {
        // Bytes of the next request may already be here (pipelining).
        bool started = !buffer.empty();
        auto deadline = Clock::now() + std::chrono::seconds(first || started ? kHeadSeconds : kIdleSeconds);
        std::size_t headSize = 0;
        int refuse = 0;
        while (!(headSize = headLength(buffer))) {
            if (buffer.size() > kMaxHead) {
                refuse = oversizedHeadStatus(buffer);
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                refuse = started ? 408 : -1;
                break;
            }
            pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            int ready = ::poll(fds, stopPipe_[0] >= 0 ? 2 : 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (stopPipe_[0] >= 0 && fds[1].revents))
                return;
            if (ready == 0)
                continue;
            char chunk[16384];
            ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (started && got == 0)
                    refuse = 400;  // a head cut short
                else
                    return;
                break;
            }
            if (!started) {
                // The whole head must come within its deadline from its first byte.
                started = true;
                deadline = Clock::now() + std::chrono::seconds(kHeadSeconds);
            }
            buffer.append(chunk, std::size_t(got));
        }
        if (refuse < 0)
            return;  // idle: closed without a word
        first = false;
        HttpRequest req;
        Answer answer;
        int status = refuse;
        if (!status)
            status = parseRequest(std::string_view(buffer).substr(0, headSize), req);
        if (!status && req.method != "GET" && req.method != "HEAD")
            status = 405;
        bool keepAlive = !status && req.keepAlive && !serverStopping;
        if (status) {
            answer.status = status;
            answer.contentType = "text/plain";
            answer.bytes = std::string(reason(status)) + "\n";
        } else {
            serve(options_, req, answer);
        }
        buffer.erase(0, headSize ? headSize : buffer.size());
        const bool again = writeAnswer(socket, req, answer, keepAlive);
        log_.line(peer, req, answer);
        if (!again)
            break;
    }
    // Unread bytes of a refused request must not turn the close into a reset
    // before the answer is read.
    ::shutdown(socket, SHUT_WR);
    char drain[4096];
    pollfd fd{socket, POLLIN, 0};
    for (int i = 0; i < 8 && ::poll(&fd, 1, 200) > 0 && ::recv(socket, drain, sizeof drain, 0) > 0; ++i) {
    }
}
