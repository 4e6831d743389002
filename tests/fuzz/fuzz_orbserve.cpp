// orbserve's request handling: the input is what a client sends on a
// connection, read by the server's own HTTP code and answered from a small
// publisher's folder. Whatever came, the server answers without crashing,
// and its log never shows a password the server read.
#include "fuzzsupport.h"

#include "server.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <string>

#include <sys/socket.h>

namespace {

// A connection that reads the input and keeps what the server writes.
class InputStream : public httplib::Stream {
public:
    InputStream(const char* data, std::size_t size, int socket) : data_(data), size_(size), socket_(socket) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, std::size_t size) override
    {
        const std::size_t n = std::min(size, size_ - at_);
        std::memcpy(ptr, data_ + at_, n);
        at_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, std::size_t size) override
    {
        if (written.size() < 4096)
            written.append(ptr, std::min<std::size_t>(size, 4096));
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return socket_; }

    std::string written;

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int socket_;
};

class FuzzServer : public httplib::Server {
public:
    bool handle(httplib::Stream& stream)
    {
        bool closed = false;
        return process_request(stream, true, closed, nullptr);
    }
};

const char kDigest[] = "0123456789abcdef0123456789abcdef";

struct Publisher {
    Publisher()
    {
        root = (fuzzHome() + QStringLiteral("publisher")).toStdString();
        QDir().mkpath(QString::fromStdString(root));
        write("chanels.dat", QByteArray("ORB\x01SOL") + QByteArray(900, 'd'));
        write("cinema.dat", QByteArray("ORB\x01SOL") + QByteArray(40, 'c'));
        write("teleorb.cab", QByteArray(300, 'i'));
        write("logopak.dll", QByteArray(300, 'l'));
        write("versions", "program=201\nlogos=107\n");
        write("accounts", QByteArray("12345:") + kDigest + "\n");
        options.root = root;
        log = std::fopen("/dev/null", "w");
        requests = std::make_unique<RequestLog>(log);
        installRoutes(server, options, *requests);
        // The log line of each request: no password the server read from it.
        server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            requests->line(req, res);
            // Read back as the server reads a target, the logged one holds
            // no password but the mask.
            const std::string line = maskedTarget(req.target);
            httplib::Params params;
            int part = 0;
            httplib::detail::split(line.data(), line.data() + line.size(), '?', [&](const char* b, const char* e) {
                if (part++ == 1)
                    httplib::detail::parse_query_text(std::string(b, e), params);
            });
            auto [from, to] = params.equal_range("pass");
            for (auto it = from; it != to; ++it)
                FUZZ_CHECK(it->second.empty() || it->second == "********");
        });
        int pair[2];
        FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
        socket = pair[0];
    }
    void write(const char* name, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString(root) + u'/' + QLatin1String(name));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    std::string root;
    ServeOptions options;
    std::FILE* log = nullptr;  // the lines are written, to nowhere
    std::unique_ptr<RequestLog> requests;
    FuzzServer server;
    int socket = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Publisher publisher;
    InputStream stream(reinterpret_cast<const char*>(data), size, publisher.socket);
    publisher.server.handle(stream);
    return 0;
}
