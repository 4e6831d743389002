/*
 * Serves HTTP on a loopback port the kernel picks, from one background thread that answers one
 * connection at a time: run accepts, and serve reads the request head, records its target and
 * writes the scripted reply. The reply index and target list are shared with the test thread under
 * mutex_, and stop_ lets the destructor end both loops before it joins.
 */
#include "scriptedserver.h"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedServer::ScriptedServer(QList<ScriptedReply> replies) : replies_(std::move(replies))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port lets bind pick a free one, and getsockname reads it back into url_; on any
    // failure url_ stays empty and no thread starts.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    url_ = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

QStringList ScriptedServer::targets() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return targets_;
}

void ScriptedServer::run()
{
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms timeout rechecks stop_, so the destructor's join returns soon.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

void ScriptedServer::serve(int client)
{
    // The request: up to its blank line.
    QByteArray request;
    // A client that never finishes its head is still answered after 10 seconds; one that closes or
    // errors first gets nothing and is not recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request.contains("\r\n\r\n") && std::chrono::steady_clock::now() < deadline && !stop_) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, int(n));
    }
    ScriptedReply reply;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        // From "GET /a HTTP/1.1" the second word is "/a"; a line without one records an empty
        // target.
        targets_ << QString::fromLatin1(words.value(1));
        if (!replies_.isEmpty())
            reply = replies_.at(std::min(served_, int(replies_.size()) - 1));
        ++served_;
    }
    auto sendAll = [&](const char* data, qsizetype size) {
        while (size > 0) {
            // MSG_NOSIGNAL keeps a client that hung up from raising SIGPIPE; the send fails and
            // the reply stops.
            ssize_t n = ::send(client, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    };
    const QByteArray head = "HTTP/1.0 " + reply.status + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (!sendAll(head.constData(), head.size()))
        return;
    // At least one byte per piece, so the loop always advances; with pieceSize 0 and a 10-byte
    // body, one piece of 10 goes out.
    const qsizetype piece = reply.pieceSize > 0 ? reply.pieceSize : std::max<qsizetype>(reply.body.size(), 1);
    for (qsizetype at = 0; at < reply.body.size() && !stop_; at += piece) {
        if (reply.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        if (!sendAll(reply.body.constData() + at, std::min(piece, reply.body.size() - at)))
            return;
    }
}
