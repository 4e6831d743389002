// A listings publisher's web server on 127.0.0.1 for feed tests: serves
// files with an ETag and Last-Modified (answering a matching conditional
// request with 304), gzip as Content-Encoding or as the body, redirects,
// errors, a stall, a trickle and a 304 to anything, and counts the bodies it
// sent.
#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Handlers run on the server's threads while a test calls put() and bodies() from its own, so
// files_ and bodies_ are touched only under mutex_. stopping_ is the one flag that the sleeping
// content providers poll, so destruction need not wait out their naps.
class FeedServer {
public:
    struct File {
        QByteArray body;
        std::string etag;          // empty: none sent
        std::string lastModified;  // empty: none sent
        bool contentEncodingGzip = false;  // body is gzip, sent as Content-Encoding
    };

    FeedServer()
    {
        server_.Get(R"(/f/(.+))", [this](const httplib::Request& req, httplib::Response& res) { serveFile(req, res); });
        server_.Get(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Each hop counts down by one until 0 points at the feed: /redirect/2 answers with
            // /redirect/1, then /redirect/0, then /f/feed, so /redirect/n costs n + 1 redirects.
            const int left = std::stoi(req.matches[1]);
            res.set_redirect(left == 0 ? "/f/feed" : "/redirect/" + std::to_string(left - 1));
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("<tv></tv>", "application/octet-stream");
        });
        // A start, then nothing more until the client gives up.
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // The promised length is 1,000,000 bytes, but only the opening goes out at offset 0.
            // The next call naps up to 600 × 100 ms, which is 60 s, and then returns false, ending
            // the response short of its length.
            res.set_content_provider(1000000, "application/octet-stream", [this](size_t at, size_t, httplib::DataSink& sink) {
                if (at == 0) {
                    const std::string start = "<?xml version=\"1.0\"?>\n<tv>\n";
                    return sink.write(start.data(), start.size());
                }
                for (int i = 0; i < 600 && !stopping_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return false;
            });
        });
        // A file in ten pieces, 300 ms apart.
        server_.Get(R"(/slow/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string body;
            {
                std::lock_guard lock(mutex_);
                auto it = files_.find(req.matches[1]);
                if (it == files_.end()) {
                    res.status = 404;
                    return;
                }
                body = it->second.body.toStdString();
            }
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body](size_t at, size_t, httplib::DataSink& sink) {
                                         // Every piece but the first waits 300 ms, so ten pieces
                                         // take about 2.7 s.
                                         if (at > 0)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                         // Each call sends at most a tenth of the body plus one
                                         // byte, so the body goes out in at most ten pieces. For
                                         // 95 bytes that is nine pieces of 10 and one of 5; for
                                         // 100 bytes it is nine of 11 and one of 1.
                                         const size_t piece = std::min(body.size() - at, body.size() / 10 + 1);
                                         return !stopping_ && sink.write(body.data() + at, piece);
                                     });
        });
        // "Not modified", whatever the request asked.
        server_.Get("/always304", [](const httplib::Request&, httplib::Response& res) {
            res.status = 304;
            res.set_header("ETag", "\"x\"");
        });
        // A byte every 200 ms without end: never silent long enough to stall.
        server_.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t at, httplib::DataSink& sink) {
                // The two 100 ms naps make up the 200 ms gap while still noticing stopping_ within
                // 100 ms. The first call writes the XML opening and each later call a single
                // space, and no length is ever declared.
                if (at > 0)
                    for (int i = 0; i < 2 && !stopping_; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const std::string start = "<?xml version=\"1.0\"?>\n<tv>\n";
                return !stopping_ && (at == 0 ? sink.write(start.data(), start.size()) : sink.write(" ", 1));
            });
        });
        // Says it is larger than any feed may be.
        server_.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // 600 × 1024 × 1024 is 629,145,600 bytes announced as the length. Each call writes up
            // to 64 KiB of spaces, never more than the length asked for.
            res.set_content_provider(600ull * 1024 * 1024, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
                std::string spaces(std::min<size_t>(length, 65536), ' ');
                return sink.write(spaces.data(), spaces.size());
            });
        });
        // Binding first gives port_ before the server thread starts, so url() is right as soon as
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ~FeedServer()
    {
        // stopping_ is set before stop() so that the providers' sleep loops break out, the
        // listener thread can finish, and join() returns.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    int port() const { return port_; }

    void put(const std::string& name, const File& file)
    {
        std::lock_guard lock(mutex_);
        files_[name] = file;
    }

    // Bodies sent of a file (a 304 sends none).
    int bodies(const std::string& name)
    {
        std::lock_guard lock(mutex_);
        // operator[] returns 0 for a name never served and records that name with 0.
        return bodies_[name];
    }

private:
    void serveFile(const httplib::Request& req, httplib::Response& res)
    {
        std::lock_guard lock(mutex_);
        const std::string name = req.matches[1];
        auto it = files_.find(name);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        const File& f = it->second;
        if (!f.etag.empty())
            res.set_header("ETag", f.etag);
        if (!f.lastModified.empty())
            res.set_header("Last-Modified", f.lastModified);
        // The ETag decides whenever one is set; If-Modified-Since is weighed only for a file
        // without an ETag. Both compare exact strings, so a weak tag or a list in If-None-Match
        // does not match.
        const bool sameTag = !f.etag.empty() && req.get_header_value("If-None-Match") == f.etag;
        const bool sameTime = f.etag.empty() && !f.lastModified.empty()
            && req.get_header_value("If-Modified-Since") == f.lastModified;
        if (sameTag || sameTime) {
            res.status = 304;
            return;
        }
        // The count goes up only when a body goes out, so a 404 leaves it unchanged as well.
        ++bodies_[name];
        // Only the header marks gzip. The stored bytes go out unchanged, so a gzip body without
        // this flag reaches the client as a plain body.
        if (f.contentEncodingGzip)
            res.set_header("Content-Encoding", "gzip");
        res.set_content(std::string(f.body.constData(), static_cast<size_t>(f.body.size())),
                        "application/octet-stream");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, File> files_;
    std::map<std::string, int> bodies_;
};
