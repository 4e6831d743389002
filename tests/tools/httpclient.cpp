/*
 * Drives one blocking loopback TCP connection: the constructor connects, send() pushes a test's
 * bytes out whole, and read() takes one answer at a time, splitting the head at the blank line and
 * the body by Content-Length. Bytes past one answer wait in pending_ for the next read(), so
 * pipelined answers come apart in order. A failed connect, send or read shows as an fd_ of -1,
 * false, or a status of 0.
 */
#include "httpclient.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawClient::RawClient(int port, int receiveBuffer)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    timeval wait{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::send(const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE,
        // and partial sends loop until every byte is out.
        ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

RawClient::Reply RawClient::read(int readDelayMs)
{
    Reply r;
    char chunk[65536];
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return r;
        pending_.append(chunk, std::size_t(n));
    }
    r.head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    std::size_t length = 0;
    // The header name must match "Content-Length: " exactly, 16 characters; without it the body is
    // taken as empty.
    if (std::size_t at = r.head.find("Content-Length: "); at != std::string::npos)
        length = std::strtoull(r.head.c_str() + at + 16, nullptr, 10);
    while (pending_.size() < length) {
        if (readDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
        ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, length - pending_.size()), 0);
        if (n <= 0)
            return r;
        pending_.append(chunk, std::size_t(n));
    }
    r.body = pending_.substr(0, length);
    pending_.erase(0, length);
    // The status sits nine characters in, after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404.
    // It is set only here, so every early return leaves 0.
    r.status = std::atoi(r.head.c_str() + 9);
    return r;
}

bool RawClient::closedWithin(int ms)
{
    pollfd p{fd_, POLLIN, 0};
    char byte;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        // Data that arrives is read a byte at a time and dropped; only EOF or an error counts as
        // closed.
        if (::poll(&p, 1, 50) > 0) {
            ssize_t n = ::recv(fd_, &byte, 1, 0);
            if (n <= 0)
                return true;
        }
    }
    return false;
}

std::string getRequest(const std::string& target, const std::string& extra, const char* version)
{
    return "GET " + target + " " + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}
