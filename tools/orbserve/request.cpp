/*
 * Reads a request's target into a path and decoded query parameters, and checks its header lines
 * for the server. It also prepares text for the log: a target with any "pass" parameter masked,
 * and text with control bytes and broken UTF-8 written as \xHH. Each checker returns 0 or the HTTP
 * status to answer with.
 */
#include "request.h"

#include <algorithm>
#include <cctype>

namespace {

// The token characters of HTTP header names: letters, digits and the listed symbols.
bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// ASCII case-insensitive comparison, used for header names, schemes and tokens.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Drops only spaces and tabs at both ends.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Splits at '&' and skips empty pieces, so "a&&b" gives two parameters. A piece with no '=' gets
// an empty value, and only the first '=' splits, so "a=b=c" is key "a", value "b=c". Keys and
// values are decoded after the split, so an encoded %26 or %3D does not split them.
void parseQuery(std::string_view query, HttpRequest& req)
{
    while (true) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            req.params.emplace_back(percentDecode(piece.substr(0, eq)),
                                    eq == std::string_view::npos ? std::string() : percentDecode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

// Case-sensitive; with duplicate keys the first wins; null when absent.
const std::string* HttpRequest::param(std::string_view key) const
{
    for (const auto& [k, v] : params)
        if (k == key)
            return &v;
    return nullptr;
}

// '+' becomes a space, and a '%' without two hex digits after it stays as it is. For example,
// "a%41+b" gives "aA b", and "%4" stays "%4".
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int hi = 0, lo = 0;
        if (c == '%' && i + 2 < text.size() && (hi = hexValue(text[i + 1])) >= 0 &&
            (lo = hexValue(text[i + 2])) >= 0) {
            out += char(hi << 4 | lo);
            i += 2;
        } else {
            out += c == '+' ? ' ' : c;
        }
    }
    return out;
}

// req.target is set before any check, so even a refused target is there to log. The checks cover
// the raw text only; bytes decoded later from %HH are not checked here.
int readTarget(std::string_view target, HttpRequest& req)
{
    req.target.assign(target);
    if (target.size() > kMaxTarget)
        return 414;
    if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c < 0x7f; }))
        return 400;
    std::string_view path = target;
    if (path[0] != '/') {
        // The absolute form a proxy sends: the scheme and the authority
        // go, the path is read as in the origin form.
        std::size_t colon = path.find("://");
        if (colon == std::string_view::npos ||
            !(sameText(path.substr(0, colon), "http") || sameText(path.substr(0, colon), "https")))
            return 400;
        path.remove_prefix(colon + 3);
        std::size_t slash = path.find_first_of("/?");
        if (slash == 0)
            return 400;  // no authority
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        if (path[0] == '?') {
            req.path = "/";
            parseQuery(path.substr(1), req);
            return 0;
        }
    }
    std::size_t queryAt = path.find('?');
    req.path.assign(path.substr(0, queryAt));
    if (queryAt != std::string_view::npos)
        parseQuery(path.substr(queryAt + 1), req);
    return 0;
}

// Checks run in this order: the header count (431 past kMaxHeaderCount), then each value, then
// each name, then the Host count. Connection tokens may set req.keepAlive along the way.
int checkHeaders(const HeaderLines& headers, HttpRequest& req)
{
    if (headers.size() > kMaxHeaderCount)
        return 431;
    int hosts = 0;
    bool body = false;
    for (const auto& [name, value] : headers) {
        // A bare CR or a NUL inside a value splits lines for whoever reads
        // the request after us.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f;
            }))
            return 400;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return isTokenChar(static_cast<unsigned char>(c));
            }))
            return 400;
        std::string_view v = trimmed(value);
        if (sameText(name, "Host")) {
            ++hosts;
        } else if (sameText(name, "Content-Length")) {
            if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return 400;
            // Only a non-zero length counts as a body, so "0" and "000" pass.
            body = body || v.find_first_not_of('0') != std::string_view::npos;
        } else if (sameText(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding counts as a body, whatever its value.
            body = true;
        } else if (sameText(name, "Connection")) {
            // A list of tokens: close wins over keep-alive.
            while (!v.empty()) {
                std::size_t comma = v.find(',');
                std::string_view token = trimmed(v.substr(0, comma));
                if (sameText(token, "close"))
                    req.keepAlive = false;
                else if (sameText(token, "keep-alive") && req.minor == 0)
                    req.keepAlive = true;
                v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
            }
        }
    }
    // HTTP/1.1 needs exactly one Host line; HTTP/1.0 allows none or one.
    if (hosts > 1 || (req.minor >= 1 && hosts == 0))
        return 400;
    // The protocol's requests carry no body; one is refused rather than read.
    return body ? 400 : 0;
}

// Everything up to the first '?' is kept as it is. The rest is split at '?' and '&', and the
// separators are kept. For example, "/i?a=1&pass=x?y&b=2" gives "/i?a=1&pass=********&b=2".
std::string maskedTarget(const std::string& target)
{
    std::size_t queryAt = target.find('?');
    if (queryAt == std::string::npos)
        return target;
    std::string out = target.substr(0, queryAt + 1);
    std::size_t at = queryAt + 1;
    // Running while at equals the size makes a trailing separator yield one empty part.
    while (at <= target.size()) {
        std::size_t end = target.find_first_of("?&", at);
        if (end == std::string::npos)
            end = target.size();
        std::string_view part = std::string_view(target).substr(at, end - at);
        // Blanks before the name stay; '=' before it and blanks around it
        // are skipped, and the name is decoded until it settles, so any
        // spelling of "pass" is found.
        std::size_t nameAt = 0;
        while (nameAt < part.size() && (part[nameAt] == ' ' || part[nameAt] == '\t'))
            ++nameAt;
        std::string_view rest = part.substr(nameAt);
        std::size_t skip = rest.find_first_not_of("= \t");
        std::string name(rest.substr(std::min(skip, rest.size())));
        name = name.substr(0, name.find('='));
        // Three rounds catch a double encoding, as "%2570ass" becomes "%70ass" and then "pass".
        for (int round = 0; round < 3; ++round) {
            std::string decoded = percentDecode(name);
            std::size_t eq = decoded.find('=');
            decoded = std::string(trimmed(decoded.substr(0, eq)));
            if (decoded == name)
                break;
            name = decoded;
        }
        // A part that is only blanks has an empty rest and is never masked.
        if (!rest.empty() && sameText(trimmed(name), "pass")) {
            out.append(part.substr(0, nameAt));
            out += "pass=********";
            // The server reads the value up to the next '&', a '?' included:
            // all of it is the password's.
            end = std::min(target.find('&', at), target.size());
        } else {
            out.append(part);
        }
        if (end < target.size())
            out += target[end];
        at = end + 1;
    }
    return out;
}

namespace {

// The length of the UTF-8 sequence at the start of text that is a
// printable character (no C1 control, no surrogate, no overlong form), or 0.
std::size_t utf8Printable(std::string_view text)
{
    // The text must not be empty, since the first byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    // C0, C1 and F5 and above start no sequence at all.
    std::size_t size = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (!size || text.size() < size)
        return 0;
    for (std::size_t i = 1; i < size; ++i)
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    if (size == 2 && c == 0xc2 && byte(1) < 0xa0)
        return 0;  // U+0080-U+009F: controls
    // After E0, a second byte below A0 is an overlong form; after ED, A0 and above encode
    // surrogates.
    if (size == 3 && ((c == 0xe0 && byte(1) < 0xa0) || (c == 0xed && byte(1) >= 0xa0)))
        return 0;
    // After F0, a second byte below 90 is overlong; after F4, 90 and above lies past U+10FFFF.
    if (size == 4 && ((c == 0xf0 && byte(1) < 0x90) || (c == 0xf4 && byte(1) >= 0x90)))
        return 0;
    return size;
}

}  // namespace

bool validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Controls are valid UTF-8; only their escaping differs.
        std::size_t size = utf8Printable(text.substr(i));
        // C2 followed by 80 to 9F, the C1 controls, is accepted here. For example, "\xc2\x85" is
        // valid, and "\xc0\x80" is not.
        if (!size && c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80)
            size = 2;
        if (!size)
            return false;
        i += size;
    }
    return true;
}

namespace {

// Printable ASCII and printable UTF-8 sequences are kept whole. Every other byte is written as
// lowercase \xHH, one byte at a time, C1 controls included. For example, "\xc2\x85" becomes
// "\xc2\x85" as eight visible characters.
std::string escaped(std::string_view text, bool quotes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (std::size_t size = utf8Printable(text.substr(i))) {
                out.append(text.substr(i, size));
                i += size;
                continue;
            }
        }
        // With quotes set, '"' and '\' are escaped too, so "a\"" becomes a\x22.
        if (c < 0x20 || c >= 0x7f || (quotes && (c == '"' || c == '\\'))) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
        ++i;
    }
    return out;
}

}  // namespace

std::string escapedForLog(std::string_view text)
{
    // Escapes quotes and backslashes as well, so the result cannot end or break a quoted string
    // around it.
    return escaped(text, true);
}

std::string escapedControlBytes(std::string_view text)
{
    // Leaves quotes and backslashes as they are; only controls and bytes that are not printable
    // UTF-8 are escaped.
    return escaped(text, false);
}
