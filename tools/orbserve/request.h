// One HTTP/1.x request as orbserve reads it once the HTTP engine has taken
// it apart: the target's parameters, the checks on its header lines, and
// the forms of the target the log may show. The server, its log and the
// fuzz target share this one reading, so the log masks exactly what the
// server would read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Caps on what a client may send before the server refuses it.
inline constexpr std::size_t kMaxTarget = 8192;       // 414 beyond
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

// Reads the target: the origin form ("/index.php?...") or the absolute
// form ("http://host/index.php?..."). Returns 0, or 400 (malformed) or 414
// (too long). What was read stays in req for the log.
int readTarget(std::string_view target, HttpRequest& req);

// Checks the header lines as sent: Host exactly once for HTTP/1.1 (at most
// once for 1.0), no control bytes in a value, no body, at most
// kMaxHeaderCount lines. Returns 0, or the status to refuse with.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;
int checkHeaders(const HeaderLines& headers, HttpRequest& req);

// %XX and '+' decoded; a malformed escape is kept as it is.
std::string percentDecode(std::string_view text);

// The target with every spelling of the password parameter masked, in every
// '?' and '&' part of it.
std::string maskedTarget(const std::string& target);

// Control bytes (C0, DEL and C1), bytes that are not UTF-8, quotes and
// backslashes as \xHH; text in UTF-8 stays readable.
std::string escapedForLog(std::string_view text);

// Whether text is UTF-8 throughout.
bool validUtf8(std::string_view text);

// Control bytes (C0, DEL and C1) and bytes that are not UTF-8 as \xHH, the
// rest as it is: a name printed on a terminal.
std::string escapedControlBytes(std::string_view text);
