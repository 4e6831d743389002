// orbserve's log: the password is masked in every part of the target
// wherever the server would find it, control bytes are escaped, and the
// peer is always named.
#include "server.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

TEST(ServerLog, MasksEveryPasswordTheServerWouldRead)
{
    const struct {
        const char* target;
        const char* logged;
    } cases[] = {
        {"/index.php?do=teleorb&login=7&pass=0123abcd&chn=3", "/index.php?do=teleorb&login=7&pass=********&chn=3"},
        {"/index.php?pass=x&pass=y", "/index.php?pass=********&pass=********"},
        {"/index.php?do=teleorb&pa%73s=0123abcd", "/index.php?do=teleorb&pass=********"},
        {"/index.php?do=teleorb&=pass=0123abcd", "/index.php?do=teleorb&pass=********"},
        {"/index.php?do=teleorb& pass =0123abcd", "/index.php?do=teleorb& pass=********"},
        {"/index.php??pass=0123abcd", "/index.php??pass=********"},
        // A second '?' starts no new query for the server, but the log
        // masks it all the same.
        {"/index.php?do=teleorb?pass=0123abcd", "/index.php?do=teleorb?pass=********"},
        {"/index.php?do=teleorb&x=1?pass=0123abcd&y=2", "/index.php?do=teleorb&x=1?pass=********&y=2"},
        // What follows a '?' inside the value is the value's to the server.
        {"/index.php?&pass=0123a?&pass=0123abcd", "/index.php?&pass=********&pass=********"},
        {"/index.php?pass=0123?x=1&y=2", "/index.php?pass=********&y=2"},
        {"/index.php?PASS=0123abcd", "/index.php?pass=********"},
        {"/index.php?%70%61%73%73=0123abcd", "/index.php?pass=********"},
        {"/index.php?pa%2573s=0123abcd", "/index.php?pass=********"},
        {"/index.php?pass%3D0123abcd", "/index.php?pass=********"},
        {"/index.php?pass+=0123abcd", "/index.php?pass=********"},
        {"/index.php?do=teleorb&pass", "/index.php?do=teleorb&pass=********"},
        // Not the password: kept as sent.
        {"/index.php?do=teleorb&login=pass&passes=1&tvc=ABCD", "/index.php?do=teleorb&login=pass&passes=1&tvc=ABCD"},
        {"/pass=1", "/pass=1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskedTarget(c.target), c.logged) << c.target;
}

TEST(ServerLog, EscapesControlBytesAndNamesThePeer)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        RequestLog log(out);
        HttpRequest req;
        req.method = "GET";
        req.target = "/index.php?do=\x1b[31m\a\r\n\"x\\&pass=0123abcd";
        Answer refused;
        refused.status = 400;
        log.line("127.0.0.9", req, refused);
        // A request that never got as far as a target.
        log.line("127.0.0.9", HttpRequest(), refused);
        log.note("accounts: \x1b odd\nline");
    }
    std::fclose(out);
    const std::string logged(text, size);
    std::free(text);
    EXPECT_NE(logged.find(" 127.0.0.9 \"GET /index.php?do=\\x1b[31m\\x07\\x0d\\x0a\\x22x\\x5c&pass=********\" 400 -\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" 127.0.0.9 \"- -\" 400 -\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" orbserve: accounts: \\x1b odd\\x0aline\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("0123abcd"), std::string::npos);
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
}

TEST(ServerRequest, RefusesWhatItWillNotRead)
{
    const std::string many = [] {
        std::string h;
        for (int i = 0; i < 101; ++i)
            h += "X-" + std::to_string(i) + ": 1\r\n";
        return h;
    }();
    const struct {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"the protocol's request", "GET /index.php?do=teleorb&tvc=0 HTTP/1.0\r\nUser-Agent: Orbiscope\r\n\r\n", 0},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", 0},
        {"an empty body declared", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0},
        {"a GET body", "GET / HTTP/1.1\r\nContent-Length: 300000000\r\n\r\n", 400},
        {"a chunked GET body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"too many header lines", "GET / HTTP/1.1\r\n" + many + "\r\n", 431},
        {"a header line too long", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeaderLine, 'a') + "\r\n\r\n", 431},
        {"a target too long", "GET /" + std::string(kMaxTarget, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"HTTP/2 text", "GET / HTTP/2.0\r\n\r\n", 505},
        {"no version", "GET /\r\n\r\n", 400},
        {"a folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        {"a blank in a header's name", "GET / HTTP/1.1\r\nX : a\r\n\r\n", 400},
        {"a control byte in the target", "GET /a\x1b HTTP/1.1\r\n\r\n", 400},
        {"a target not starting with /", "GET index.php HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        EXPECT_EQ(parseRequest(c.head, req), c.status) << c.what;
    }
}

TEST(ServerRequest, KeepsTheConnectionAsTheClientAsks)
{
    const struct {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        ASSERT_EQ(parseRequest(c.head, req), 0) << c.head;
        EXPECT_EQ(req.keepAlive, c.keepAlive) << c.head;
    }
}

}  // namespace
