#include "server.h"

#include "update/protocol.h"

#include <QByteArray>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<bool> serverStopping{false};

namespace {

std::string path(const std::string& root, const char* name)
{
    return root.empty() || root.back() == '/' ? root + name : root + "/" + name;
}

std::string header(int type, int code, std::uint32_t length)
{
    QByteArray h = answerHeader(type, code, length);
    return std::string(h.constData(), size_t(h.size()));
}

// "key=value" lines; blank lines and lines starting with '#' are skipped.
std::map<std::string, std::string> readPairs(const std::string& file, char separator)
{
    std::map<std::string, std::string> pairs;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t at = line.find(separator);
        if (at != std::string::npos)
            pairs[line.substr(0, at)] = line.substr(at + 1);
    }
    return pairs;
}

int number(const std::map<std::string, std::string>& pairs, const char* key)
{
    auto it = pairs.find(key);
    return it == pairs.end() ? 0 : std::atoi(it->second.c_str());
}

bool sameDigest(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= unsigned(std::tolower(static_cast<unsigned char>(a[i])) ^ std::tolower(static_cast<unsigned char>(b[i])));
    return diff == 0;
}

// The CRC field of a container's trailer, as the client's stamp writes it.
std::optional<std::string> containerCrc(const std::string& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    unsigned char crc[4];
    bool ok = ::fstat(fd, &info) == 0 && info.st_size >= 18 && ::pread(fd, crc, 4, info.st_size - 8) == 4;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc[0] | crc[1] << 8 | crc[2] << 16 | unsigned(crc[3]) << 24);
    return std::string(text);
}

std::int64_t fileSize(const std::string& file)
{
    struct stat info;
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? std::int64_t(info.st_size) : -1;
}

void sleepUnlessStopping(int ms)
{
    for (int waited = 0; waited < ms && !serverStopping; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// An answer: the header, then bytes of a file from an offset, streamed so a
// large file is never held in memory.
void sendAnswer(httplib::Response& res, int type, int code, const std::string& file = {}, std::int64_t offset = 0)
{
    std::int64_t size = file.empty() ? 4 : fileSize(file) - offset;
    if (size < 4) {
        res.status = 500;
        res.set_content("the answer's file is missing or too short\n", "text/plain");
        return;
    }
    std::string head = header(type, code, std::uint32_t(size - 4));
    res.set_header("X-Orb-Answer", std::to_string(type) + "/" + std::to_string(code));
    res.set_header("Cache-Control", "no-store");
    if (file.empty()) {
        res.set_content(head + std::string(4, '\0'), "application/octet-stream");
        return;
    }
    const size_t total = head.size() + size_t(size);
    res.set_content_provider(total, "application/octet-stream",
                             [head, file, offset](size_t at, size_t length, httplib::DataSink& sink) {
                                 if (at < head.size())
                                     return sink.write(head.data() + at, head.size() - at);
                                 int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                                 if (fd < 0)
                                     return false;
                                 char buffer[65536];
                                 ssize_t got = ::pread(fd, buffer, std::min(length, sizeof buffer),
                                                       off_t(offset + std::int64_t(at - head.size())));
                                 ::close(fd);
                                 return got > 0 && sink.write(buffer, size_t(got));
                             });
}

// Scripted answers that break the protocol in one way each.
bool sendHostile(const std::string& mode, const std::string& root, httplib::Response& res)
{
    struct Piece {
        std::string bytes;
        int delayMs = 0;
    };
    std::vector<Piece> pieces;
    size_t declared = 0;
    if (mode == "short-header") {
        pieces = {{header(3, 1, 100).substr(0, 12)}};
    } else if (mode == "split-header") {
        std::ifstream in(path(root, kTvFileName), std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() < 18)
            return false;
        std::string head = header(3, 1, std::uint32_t(file.size() - 7 - 4));
        pieces = {{head.substr(0, 5)}, {head.substr(5), 200}, {file.substr(7), 100}};
    } else if (mode == "short-body") {
        pieces = {{header(3, 2, 100) + std::string(103, 'x')}};
    } else if (mode == "bad-magic") {
        std::string head = header(3, 1, 0);
        head[6] = 'X';
        pieces = {{head + std::string(4, '\0')}};
    } else if (mode == "busy") {
        pieces = {{header(0, 0, 0) + std::string(4, '\0')}};
    } else if (mode == "unknown-code") {
        pieces = {{header(3, 7, 0) + std::string(4, '\0')}};
    } else if (mode == "slow-body") {
        const std::uint32_t length = 50 * 1024;
        pieces = {{header(3, 1, length - 4)}};
        for (std::uint32_t at = 0; at < length; at += 512)
            pieces.push_back({std::string(std::min<std::uint32_t>(512, length - at), 's'), 40});
    } else if (mode == "silent") {
        pieces = {{header(3, 1, 50000)}};
        declared = 13 + 50004;
    } else {
        return false;
    }
    size_t sum = 0;
    for (const Piece& p : pieces)
        sum += p.bytes.size();
    declared = std::max(declared, sum);
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(declared, "application/octet-stream",
                             [pieces, sum](size_t at, size_t, httplib::DataSink& sink) {
                                 size_t start = 0;
                                 for (const Piece& p : pieces) {
                                     if (at < start + p.bytes.size()) {
                                         sleepUnlessStopping(p.delayMs);
                                         return !serverStopping && sink.write(p.bytes.data() + (at - start),
                                                                        p.bytes.size() - (at - start));
                                     }
                                     start += p.bytes.size();
                                 }
                                 // Nothing more comes: hold the line until the server stops.
                                 (void)sum;
                                 sleepUnlessStopping(120000);
                                 return false;
                             });
    return true;
}

}  // namespace

void serve(const ServeOptions& o, const httplib::Request& req, httplib::Response& res)
{
    if (req.get_param_value("do") != "teleorb") {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    if (!o.hostile.empty() && sendHostile(o.hostile, o.root, res))
        return;
    const int ver = std::atoi(req.get_param_value("ver").c_str());
    auto versions = readPairs(path(o.root, "versions"), '=');
    const int programVersion = number(versions, "program");
    const int logoVersion = number(versions, "logos");

    if (req.has_param("tvc") || req.has_param("cic")) {
        const bool tv = req.has_param("tvc");
        auto accounts = readPairs(o.accounts.empty() ? path(o.root, "accounts") : o.accounts, ':');
        auto account = accounts.find(req.get_param_value("login"));
        if (account == accounts.end() || !sameDigest(account->second, req.get_param_value("pass")))
            return sendAnswer(res, 0, 3);
        const std::string file = path(o.root, tv ? kTvFileName : kCinemaFileName);
        std::optional<std::string> crc = containerCrc(file);
        if (!crc)
            return sendAnswer(res, 0, 3);
        const std::string stamp = req.get_param_value(tv ? "tvc" : "cic");
        if (stamp.size() == 16 && sameDigest(stamp.substr(0, 8), *crc))
            return sendAnswer(res, 0, 2);
        // The stored file is the header's magic followed by the body.
        return sendAnswer(res, 3, tv ? 1 : 2, file, 7);
    }
    if (req.has_param("checkver")) {
        const int tv = std::atoi(req.get_param_value("tv").c_str());
        if (ver < programVersion && fileSize(path(o.root, kInstallerName)) > 0)
            return sendAnswer(res, 1, 0);
        if (tv < logoVersion && fileSize(path(o.root, "logopak.dll")) > 0)
            return sendAnswer(res, 1, 1);
        return sendAnswer(res, 0, 1);
    }
    if (req.has_param("getfile")) {
        // The same request asks for either file: the installer while the
        // caller's version is old, else the logo module.
        if (ver < programVersion && fileSize(path(o.root, kInstallerName)) > 0)
            return sendAnswer(res, 2, 0, path(o.root, kInstallerName));
        if (fileSize(path(o.root, "logopak.dll")) > 0)
            return sendAnswer(res, 2, 1, path(o.root, "logopak.dll"));
        return sendAnswer(res, 0, 1);
    }
    res.status = 400;
    res.set_content("unknown request\n", "text/plain");
}


std::string maskedTarget(const std::string& target)
{
    // The target is cut as the server's HTTP code cuts it (blanks trimmed,
    // empty pieces skipped, names decoded), so every parameter it would read
    // as the password is masked, however it is spelt (pa%73s=, =pass=).
    const char* start = target.data();
    std::string out;
    std::size_t copied = 0;
    int part = 0;
    httplib::detail::split(start, start + target.size(), '?', [&](const char* b, const char* e) {
        if (part++ != 1)
            return;
        httplib::detail::split(b, e, '&', [&](const char* pb, const char* pe) {
            std::string key;
            httplib::detail::split(pb, pe, '=', [&](const char* kb, const char* ke) {
                if (key.empty())
                    key.assign(kb, ke);
            });
            if (httplib::detail::decode_url(key, true) != "pass")
                return;
            out.append(target, copied, std::size_t(pb - start) - copied);
            out += "pass=********";
            copied = std::size_t(pe - start);
        });
    });
    out.append(target, copied, std::string::npos);
    return out;
}

RequestLog::RequestLog(const std::string& file)
{
    if (!file.empty())
        out_ = std::fopen(file.c_str(), "a");
    if (!out_)
        out_ = stderr;
}

void RequestLog::line(const httplib::Request& req, const httplib::Response& res)
{
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string answer = res.get_header_value("X-Orb-Answer");
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(out_, "%s %s \"%s %s\" %d %s\n", when, req.remote_addr.c_str(), req.method.c_str(),
                 maskedTarget(req.target).c_str(), res.status, answer.empty() ? "-" : answer.c_str());
    std::fflush(out_);
}

void installRoutes(httplib::Server& server, const ServeOptions& o, RequestLog& log)
{
    server.Get("/index.php", [&o](const httplib::Request& req, httplib::Response& res) { serve(o, req, res); });
    server.set_logger([&log](const httplib::Request& req, const httplib::Response& res) { log.line(req, res); });
}
