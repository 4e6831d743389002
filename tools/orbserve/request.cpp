#include "request.h"

#include <algorithm>
#include <cctype>

namespace {

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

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

// The next line of the head without its CR LF (or bare LF).
bool nextLine(std::string_view& rest, std::string_view& line)
{
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    rest.remove_prefix(end + 1);
    return true;
}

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

const std::string* HttpRequest::param(std::string_view key) const
{
    for (const auto& [k, v] : params)
        if (k == key)
            return &v;
    return nullptr;
}

std::size_t headLength(std::string_view buffer)
{
    // A blank line ends the head: CR LF CR LF, or bare LFs.
    for (std::size_t at = buffer.find('\n'); at != std::string_view::npos; at = buffer.find('\n', at + 1)) {
        std::size_t next = at + 1;
        if (next < buffer.size() && buffer[next] == '\n')
            return next + 1;
        if (next + 1 < buffer.size() && buffer[next] == '\r' && buffer[next + 1] == '\n')
            return next + 2;
    }
    return 0;
}

int oversizedHeadStatus(std::string_view buffer)
{
    std::size_t eol = buffer.find('\n');
    return eol == std::string_view::npos || eol > kMaxTarget + 64 ? 414 : 431;
}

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

int parseRequest(std::string_view head, HttpRequest& req)
{
    std::string_view line;
    do {
        if (!nextLine(head, line))
            return 400;
    } while (line.empty());  // blank lines before a request are allowed

    // METHOD SP target SP HTTP/1.x
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    req.method.assign(line.substr(0, std::min(sp1, line.size())));
    if (sp2 == std::string_view::npos) {
        if (sp1 != std::string_view::npos)
            req.target.assign(line.substr(sp1 + 1));
        return req.target.size() > kMaxTarget ? 414 : 400;
    }
    req.target.assign(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    if (req.target.size() > kMaxTarget)
        return 414;
    if (req.method.empty() || !std::all_of(req.method.begin(), req.method.end(), [](char c) {
            return isTokenChar(static_cast<unsigned char>(c));
        }))
        return 400;
    if (req.target.empty() || req.target[0] != '/' ||
        !std::all_of(req.target.begin(), req.target.end(), [](char c) { return c > ' ' && c < 0x7f; }))
        return 400;
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        return 400;
    if (version[5] != '1')
        return 505;
    req.minor = version[7] - '0';
    req.keepAlive = req.minor >= 1;

    std::size_t queryAt = req.target.find('?');
    req.path = req.target.substr(0, queryAt);
    if (queryAt != std::string::npos)
        parseQuery(std::string_view(req.target).substr(queryAt + 1), req);

    std::size_t count = 0;
    bool body = false;
    while (nextLine(head, line) && !line.empty()) {
        if (line.size() > kMaxHeaderLine || ++count > kMaxHeaderCount)
            return 431;
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t')
            return 400;  // no name, or a folded line
        std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
            return 400;
        std::string_view value = trimmed(line.substr(colon + 1));
        if (sameText(name, "Content-Length")) {
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                }))
                return 400;
            body = body || value.find_first_not_of('0') != std::string_view::npos;
        } else if (sameText(name, "Transfer-Encoding")) {
            body = true;
        } else if (sameText(name, "Connection")) {
            // A list of tokens: close wins over keep-alive.
            while (!value.empty()) {
                std::size_t comma = value.find(',');
                std::string_view token = trimmed(value.substr(0, comma));
                if (sameText(token, "close"))
                    req.keepAlive = false;
                else if (sameText(token, "keep-alive") && req.minor == 0)
                    req.keepAlive = true;
                value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
            }
        }
    }
    // The protocol's requests carry no body; one is refused rather than read.
    return body ? 400 : 0;
}

std::string maskedTarget(const std::string& target)
{
    std::size_t queryAt = target.find('?');
    if (queryAt == std::string::npos)
        return target;
    std::string out = target.substr(0, queryAt + 1);
    std::size_t at = queryAt + 1;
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
        for (int round = 0; round < 3; ++round) {
            std::string decoded = percentDecode(name);
            std::size_t eq = decoded.find('=');
            decoded = std::string(trimmed(decoded.substr(0, eq)));
            if (decoded == name)
                break;
            name = decoded;
        }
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

std::string escapedForLog(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}
