// A raw HTTP/1.x client over one socket for orbserve's tests: sends exactly
// the bytes a test gives and reads answers by their Content-Length.
#pragma once

#include <string>

class RawClient {
public:
    explicit RawClient(int port, int receiveBuffer = 0);
    RawClient(const RawClient&) = delete;
    ~RawClient();
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // One answer: the status (0 when none came), the head, the body.
    struct Reply {
        int status = 0;
        std::string head;
        std::string body;
        int type() const { return body.size() >= 13 ? static_cast<unsigned char>(body[7]) : -1; }
        int code() const { return body.size() >= 13 ? static_cast<unsigned char>(body[8]) : -1; }
        bool closes() const { return head.find("Connection: close") != std::string::npos; }
    };
    Reply read(int readDelayMs = 0);
    // Whether the server closed the connection (EOF within the wait).
    bool closedWithin(int ms);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string pending_;
};

// "GET target HTTP/1.1" with a Host line and any extra header lines.
std::string getRequest(const std::string& target, const std::string& extra = {}, const char* version = "HTTP/1.1");
