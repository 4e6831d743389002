// One HTTP/1.x request head as orbserve reads it, and the forms of its
// target the log may show. The server, its log and the fuzz target share
// this one reading, so the log masks exactly what the server would read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Caps on what a client may send before the server refuses it.
inline constexpr std::size_t kMaxTarget = 8192;       // 414 beyond
inline constexpr std::size_t kMaxHeaderLine = 8192;   // 431 beyond
inline constexpr std::size_t kMaxHeaderCount = 100;   // 431 beyond
inline constexpr std::size_t kMaxHead = 32768;        // the whole head; 431 beyond

struct HttpRequest {
    std::string method;
    std::string target;   // as sent
    std::string path;     // the target before the first '?'
    int minor = 1;        // HTTP/1.minor
    bool keepAlive = false;
    std::vector<std::pair<std::string, std::string>> params;  // decoded, in order

    // The first value of a parameter, or null.
    const std::string* param(std::string_view key) const;
};

// The length of the head at the start of the buffer, through the blank line
// that ends it; 0 while it is incomplete.
std::size_t headLength(std::string_view buffer);

// Reads a complete head. Returns 0, or the HTTP status to refuse it with:
// 400 malformed or carrying a body, 414 target too long, 431 header too
// large or too many, 505 not HTTP/1.x. What was read before the fault stays
// in req for the log.
int parseRequest(std::string_view head, HttpRequest& req);

// The status for a head that grew past kMaxHead unfinished.
int oversizedHeadStatus(std::string_view buffer);

// %XX and '+' decoded; a malformed escape is kept as it is.
std::string percentDecode(std::string_view text);

// The target with every spelling of the password parameter masked, in every
// '?' and '&' part of it.
std::string maskedTarget(const std::string& target);

// Control bytes, bytes above 0x7e, quotes and backslashes as \xHH.
std::string escapedForLog(std::string_view text);
