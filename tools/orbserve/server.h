// The publisher's server as a library: the update protocol's request
// handling over cpp-httplib, and the request log. The orbserve command and
// the fuzz target of requests share it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

struct ServeOptions {
    std::string root = ".";
    std::string accounts;  // default: ROOT/accounts
    std::string hostile;   // a misbehaving answer for client tests
};

// Set when the server stops: slow answers end early.
extern std::atomic<bool> serverStopping;

// Answers one request.
void serve(const ServeOptions& o, const httplib::Request& req, httplib::Response& res);

// The request target with the password digest masked.
std::string maskedTarget(const std::string& target);

// One line per request, to a file or standard error; the password never.
class RequestLog {
public:
    explicit RequestLog(const std::string& file);
    explicit RequestLog(std::FILE* out) : out_(out) {}
    void line(const httplib::Request& req, const httplib::Response& res);

private:
    std::FILE* out_ = nullptr;
    std::mutex mutex_;
};

// The routes of the protocol and the log on a server.
void installRoutes(httplib::Server& server, const ServeOptions& o, RequestLog& log);
