// orbserve's request handling: the input is what a client sends on a
// connection, taken apart by the HTTP engine, read by the server's protocol
// layer and answered from a small publisher's folder. Whatever came, the
// server answers without crashing, and its log never shows a password the
// server read.
#include "fuzzsupport.h"

#include "server.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kDigest[] = "0123456789abcdef0123456789abcdef";

// Each logged target, read back as the server reads one, holds no password
// but the mask.
class CheckingLog : public RequestLog {
public:
    CheckingLog() : RequestLog(std::fopen("/dev/null", "w")) {}
    void line(const std::string& peer, const HttpRequest& req, const Answer& answer) override
    {
        RequestLog::line(peer, req, answer);
        FUZZ_CHECK(!peer.empty());
        if (req.target.empty())
            return;
        HttpRequest again;
        readTarget(maskedTarget(req.target), again);
        for (const auto& [key, value] : again.params)
            if (key == "pass")
                FUZZ_CHECK(value.empty() || value == "********");
        const std::string logged = escapedForLog(maskedTarget(req.target));
        for (char c : logged)
            FUZZ_CHECK((c >= ' ' && c < 0x7f && c != '"') || static_cast<unsigned char>(c) >= 0x80);
    }
};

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
        std::string error;
        store = openAccountStore({}, root, [](const std::string&) {}, &error);
        options.root = root;
        options.accounts = store.get();
        ServerLimits limits;
        limits.idleSeconds = 2;
        limits.headSeconds = 2;
        server = std::make_unique<HttpServer>(options, log, limits);
        FUZZ_CHECK(server->start(&error));
    }
    void write(const char* name, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString(root) + u'/' + QLatin1String(name));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    std::string root;
    std::unique_ptr<AccountStore> store;
    ServeOptions options;
    CheckingLog log;
    std::unique_ptr<HttpServer> server;
};

}  // namespace

// OpenSSL keeps its digests' global and per-thread state (the account
// store's hashing, on the engine's and the login queue's threads) to the end
// of the process; that is not a finding of the server's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Publisher publisher;
    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    // The client's side sends the input and reads whatever comes back.
    std::thread client([fd = pair[1], data, size] {
        std::thread reader([fd] {
            char sink[65536];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
        });
        for (std::size_t at = 0; at < size;) {
            ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        reader.join();
    });
    // The engine takes the server's side as a connection from 127.0.0.1
    // and closes it when done (or at once when it can't take it).
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    publisher.server->addConnection(pair[0], reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    client.join();
    ::close(pair[1]);
    return 0;
}
