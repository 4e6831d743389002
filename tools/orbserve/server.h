// The publisher's server as a library: the update protocol's answers, the
// request log, and the HTTP engine that carries them (libmicrohttpd: epoll,
// a fixed pool of threads, limits on connections and time). The orbserve
// command, its test server and the fuzz target of requests share it.
#pragma once

#include "accountstore.h"
#include "request.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

// What goes back for one request: inline bytes, then a piece of a file
// that was opened once for the whole answer.
struct Answer {
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer();

    int status = 200;
    std::string contentType = "application/octet-stream";
    std::string bytes;
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::string kind;  // "type/code" for the log, empty when not a protocol answer
    bool close = false;  // the connection ends after this answer
    // Test answers that misbehave make their body themselves: the bytes at
    // a position of the declared length, or -1 to break off the answer.
    std::uint64_t declaredLength = 0;
    std::function<long(std::uint64_t at, char* buffer, std::size_t max)> body;
    // Bytes shared with the answers of the same unchanged file, after bytes.
    std::shared_ptr<const std::string> shared;
};

// The data files' answers kept whole while their files stay the same.
class FileAnswers;
std::shared_ptr<FileAnswers> newFileAnswers();

// A login check handed over to the store; the server's threads never wait
// for it longer than the bound.
class LoginQueue;

struct ServeOptions {
    std::string root = ".";
    AccountStore* accounts = nullptr;
    // A test server's scripted answer for a protocol request; false to
    // answer normally.
    std::function<bool(const HttpRequest&, Answer&)> scripted;
    // A line for the log (a file that leads out of the root, ...).
    std::function<void(const std::string&)> note;
    // Whether a served file (kTvFileName, kCinemaFileName) is still being
    // made by its feed's first import: a client is told "busy" until then,
    // never that there is no data.
    std::function<bool(const std::string&)> importing;
    std::shared_ptr<FileAnswers> answers = newFileAnswers();
};

// Set when the server stops: slow test answers end early.
extern std::atomic<bool> serverStopping;

// The protocol's answer to a well-formed request. A login is checked
// through check (the store's verdict, or Unavailable when it did not
// answer in time); null checks the store directly.
using LoginChecker = std::function<LoginCheck(const std::string& login, const std::string& digest)>;
void serve(const ServeOptions& o, const HttpRequest& req, Answer& answer, const LoginChecker& check = {});

// Whether the request needs the account store (a data request).
bool needsLogin(const HttpRequest& req);

// One line per request, to a file or standard error: the time, the peer's
// address, the request as sent with the password masked, control bytes
// escaped and a long target cut, the HTTP status and the answer's
// type/code. Lines about the server itself start with "orbserve:".
class RequestLog {
public:
    static constexpr std::size_t kShownTarget = 1024;  // bytes of a target shown

    explicit RequestLog(const std::string& file);
    explicit RequestLog(std::FILE* out) : out_(out) {}
    virtual ~RequestLog();
    virtual void line(const std::string& peer, const HttpRequest& req, const Answer& answer);
    void line(const std::string& peer, const HttpRequest& req, int status, const std::string& kind);
    void note(const std::string& text);
    // Opens the file again by its name (after logrotate moved it away).
    void reopen();

private:
    void write(const std::string& text);
    std::string file_;
    std::FILE* out_ = nullptr;
    bool owned_ = false;
    std::shared_mutex mutex_;  // shared by writers, taken whole to swap the file
};

struct ListenOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: a free one
};

struct ServerLimits {
    int connections = 10000;    // held at once; past it a 503 after the request is read
    int perAddress = 256;       // from one address; past it a 503 as well
    int headSeconds = 10;       // a whole request head, from its first byte
    int idleSeconds = 15;       // no progress: an idle keep-alive connection, a stalled answer
    int storeWaitMs = 200;      // a login check, then "busy"
    int threads = 0;            // the engine's threads; 0: one per core
    bool threadPerConnection = false;  // the test server's slow answers block their thread
};

// Descriptors the server needs besides its connections: files being
// answered, the stores, the log, the engine's own.
inline constexpr int kReservedDescriptors = 256;
// The send buffer of a connection, in bytes.
inline constexpr int kSendBuffer = 64 * 1024;
// Connections taken beyond the limits only to be answered 503.
inline constexpr int kMarginConnections = 64;

// Raises RLIMIT_NOFILE's soft limit to what the connection limit needs, or
// lowers the limit to what the hard limit allows. Returns a line for the
// log when the limit was lowered, else empty.
std::string fitDescriptorLimit(ServerLimits& limits);

class HttpServer {
public:
    HttpServer(const ServeOptions& options, RequestLog& log, const ServerLimits& limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds; the port taken, or -1 with the reason in error.
    int listen(const ListenOptions& where, std::string* error);
    // Starts the engine on the bound socket (or without one, for
    // addConnection); false with the reason.
    bool start(std::string* error);
    // Serves until stop().
    void run();
    void stop();
    // Hands the engine a connected socket (the fuzz target's socketpair).
    bool addConnection(int socket, const sockaddr* peer, socklen_t size);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
