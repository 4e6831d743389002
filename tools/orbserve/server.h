// The publisher's server as a library: the update protocol's answers, the
// HTTP/1.1 connections that carry them, and the request log. The orbserve
// command, its test server and the fuzz target of requests share it.
#pragma once

#include "accountstore.h"
#include "request.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
    // Test answers that misbehave write their body themselves.
    std::uint64_t declaredLength = 0;
    std::function<bool(int socket)> writeBody;
};

struct ServeOptions {
    std::string root = ".";
    AccountStore* accounts = nullptr;
    // A test server's scripted answer for a protocol request; false to
    // answer normally.
    std::function<bool(const HttpRequest&, Answer&)> scripted;
    // A line for the log (a file that leads out of the root, ...).
    std::function<void(const std::string&)> note;
};

// Set when the server stops: connections and slow answers end early.
extern std::atomic<bool> serverStopping;

// The protocol's answer to a well-formed request.
void serve(const ServeOptions& o, const HttpRequest& req, Answer& answer);

// One line per request, to a file or standard error: the time, the peer's
// address, the request as sent with the password masked and control bytes
// escaped, the HTTP status and the answer's type/code. Lines about the
// server itself start with "orbserve:".
class RequestLog {
public:
    explicit RequestLog(const std::string& file);
    explicit RequestLog(std::FILE* out) : out_(out) {}
    virtual ~RequestLog() = default;
    virtual void line(const std::string& peer, const HttpRequest& req, const Answer& answer);
    void note(const std::string& text);

private:
    std::FILE* out_ = nullptr;
    std::mutex mutex_;
};

struct ListenOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: a free one
};

// Connections, each on a thread of its own (up to kMaxConnections), with a
// deadline for every request head so slow clients hold nothing but their
// own thread.
class HttpServer {
public:
    static constexpr int kMaxConnections = 2000;
    static constexpr int kHeadSeconds = 10;     // a whole request head
    static constexpr int kIdleSeconds = 15;     // between keep-alive requests
    static constexpr int kSendStallSeconds = 30;

    HttpServer(const ServeOptions& options, RequestLog& log) : options_(options), log_(log) {}
    ~HttpServer();
    // Binds; the port taken, or -1 with the reason in error.
    int listen(const ListenOptions& where, std::string* error);
    // Accepts until stop(); then waits a little for answers under way.
    void run();
    void stop();

    // Reads requests from a connected socket and answers them until it
    // closes (the accept loop's threads run this).
    void handleConnection(int socket, const std::string& peer);

private:
    const ServeOptions& options_;
    RequestLog& log_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<int> active_{0};
};
