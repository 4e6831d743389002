// orbserve's log: the password is masked in every part of the target
// wherever the server would find it, control bytes are escaped, and the
// peer is always named.
#include "server.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Each target is run through maskedTarget and compared with the text the log must show. A
// parameter whose decoded name is pass logs as "pass=" and eight stars, whatever the value's
// length; this holds in any letter case, percent-encoded even twice (pa%2573s), with trailing
// blanks or plus signs, or with a stray leading '='. A bare pass gains the stars too.
TEST(ServerLog, MasksEveryPasswordTheServerWouldRead)
{
    // target is the request target as received; logged is what maskedTarget must return for it.
    const struct {
        // "pass%3D0123abcd" has its '=' encoded and still splits into a name and a value. The
        // value runs to the next '&' even across a '?', so in "pass=0123?x=1&y=2" only "&y=2"
        // survives.
        const char* target;
        // Names that merely contain pass, values that equal pass, a path with no query and the
        // empty target all stay as sent.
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
    // One EXPECT per case keeps the loop going after a failure, so every mismatch is reported
    // together with its target.
    for (const auto& c : cases)
        EXPECT_EQ(maskedTarget(c.target), c.logged) << c.target;
}

// A request line holds the peer, the quoted method and target, the status and a dash; a note line
// carries the "orbserve: " prefix. Control bytes, the double quote and the backslash appear as
// \xHH in lowercase hex, while printable text such as "[31m" stays as it is.
TEST(ServerLog, EscapesControlBytesAndNamesThePeer)
{
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream is POSIX: text and size describe the written bytes only after a flush or
    // close, and text must be released with free.
    std::FILE* out = open_memstream(&text, &size);
    {
        // Scoped so that the log object is gone before the stream is closed.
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
    // Closing settles text and size, so the buffer is read only after this call.
    std::fclose(out);
    const std::string logged(text, size);
    std::free(text);
    EXPECT_NE(logged.find(" 127.0.0.9 \"GET /index.php?do=\\x1b[31m\\x07\\x0d\\x0a\\x22x\\x5c&pass=********\" 400 -\n"),
              std::string::npos)
        << logged;
    // A request with no method and no target logs "- -" in their place.
    EXPECT_NE(logged.find(" 127.0.0.9 \"- -\" 400 -\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" orbserve: accounts: \\x1b odd\\x0aline\n"), std::string::npos) << logged;
    // Beyond the exact lines, neither the password nor a raw escape byte may appear anywhere in
    // the output.
    EXPECT_EQ(logged.find("0123abcd"), std::string::npos);
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
}

// Notes keep valid UTF-8 as it is, three-byte sequences included. U+0085 (C2 85, a C1 control) is
// escaped byte by byte, and so are a lone 0xFF and a 0xD0 with no continuation byte.
TEST(ServerLog, KeepsUtf8TextAndCutsLongTargets)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        RequestLog log(out);
        // A feed's message in Russian stays readable; C1 controls and
        // bytes that are not UTF-8 are escaped.
        log.note("feed tv: \xd0\x9f\xd0\xb5\xd1\x80\xd0\xb2\xd1\x8b\xd0\xb9 \xe2\x8b\x97 \xc2\x85 \xff\xd0 end");
        HttpRequest req;
        req.method = "GET";
        // 24 bytes of "/index.php?do=teleorb&x=" followed by 32768 bytes of 0x01; escaped as \x01
        // each, those bytes alone would take 131072 characters.
        req.target = "/index.php?do=teleorb&x=" + std::string(32768, '\x01');
        Answer refused;
        refused.status = 414;
        log.line("127.0.0.9", req, refused);
    }
    std::fclose(out);
    const std::string logged(text, size);
    std::free(text);
    EXPECT_NE(logged.find("orbserve: feed tv: \xd0\x9f\xd0\xb5\xd1\x80\xd0\xb2\xd1\x8b\xd0\xb9 \xe2\x8b\x97 \\xc2\\x85 "
                          "\\xff\\xd0 end\n"),
              std::string::npos)
        << logged;
    // The line of a 32 KB target of control bytes stays short and says
    // how long the target was.
    const std::size_t lineAt = logged.find(" 127.0.0.9 ");
    ASSERT_NE(lineAt, std::string::npos);
    const std::string line = logged.substr(lineAt);
    // The cut keeps the line under 5000 bytes and records the full length, 24 + 32768 = 32792, as
    // "[32792 bytes]".
    EXPECT_LT(line.size(), 5000u);
    const std::string length = "[" + std::to_string(24 + 32768) + " bytes]";
    EXPECT_NE(line.find(length), std::string::npos) << line.substr(0, 200);
    EXPECT_NE(line.find("\" 414 -\n"), std::string::npos);
}

// readTarget returns 0 or the refusing status, and keeps the target as sent in req.target either
// way. The origin form and an absolute http or https form, with the scheme in any letter case,
// both give a path and parameters; an absolute form with no path gets "/".
TEST(ServerRequest, ReadsTheTargetInEitherForm)
{
    const struct {
        // what names the case in the failure output.
        const char* what;
        std::string target;
        // 0 when accepted; otherwise 400 for a missing host, another scheme, the asterisk, a
        // relative form, a control byte or a byte above 127, and 414 for a target one byte longer
        // than kMaxTarget.
        int status;
        const char* path;
        // The expected login is percent-decoded with '+' read as a space: "%D0%9F+1" gives the
        // bytes D0 9F, a space and 1.
        const char* login;
    } cases[] = {
        {"the origin form", "/index.php?do=teleorb&login=7", 0, "/index.php", "7"},
        {"the absolute form", "http://orb.example:8080/index.php?do=teleorb&login=7", 0, "/index.php", "7"},
        {"the absolute form in capitals, https", "HTTPS://orb.example/index.php?login=8", 0, "/index.php", "8"},
        {"an absolute form without a path", "http://orb.example?login=9", 0, "/", "9"},
        {"an absolute form without a host", "http:///index.php", 400, "", nullptr},
        {"another scheme", "ftp://orb.example/index.php", 400, "", nullptr},
        {"the asterisk form", "*", 400, "", nullptr},
        {"a relative target", "index.php", 400, "", nullptr},
        {"a control byte", "/a\x1b", 400, "", nullptr},
        {"a byte above ASCII", "/\xd0\x9f", 400, "", nullptr},
        {"a target too long", "/" + std::string(kMaxTarget, 'a'), 414, "", nullptr},
        {"a percent-encoded login", "/index.php?login=%D0%9F+1", 0, "/index.php", "\xd0\x9f 1"},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        EXPECT_EQ(readTarget(c.target, req), c.status) << c.what;
        EXPECT_EQ(req.target, c.target) << c.what;  // kept for the log either way
        if (c.status == 0) {
            EXPECT_EQ(req.path, c.path) << c.what;
            // Stops the test at the first accepted target that lacks a login, before the
            // dereference below.
            ASSERT_NE(req.param("login"), nullptr) << c.what;
            EXPECT_EQ(*req.param("login"), c.login) << c.what;
        }
    }
}

// checkHeaders returns 0 or the refusing status; the request's minor version is set before each
// call, because the Host rules depend on it.
TEST(ServerRequest, RefusesHeaderLinesItWillNotRead)
{
    HeaderLines many;
    // 101 extra lines plus a Host make 102 lines, which are refused with 431.
    for (int i = 0; i < 101; ++i)
        many.emplace_back("X-" + std::to_string(i), "1");
    many.emplace_back("Host", "a");
    const struct {
        const char* what;
        // The request's HTTP/1.minor: 1.1 needs exactly one Host, names matched in any letter
        // case; 1.0 may leave it out but may not repeat it.
        int minor;
        // Values refuse NUL, a bare CR and ESC but accept a tab and UTF-8; a header name may not
        // hold a blank.
        HeaderLines headers;
        // A Content-Length of 0 passes; a positive length, a chunked Transfer-Encoding or a length
        // that is no plain number is refused with 400.
        int status;
    } cases[] = {
        {"the program's request", 0, {{"User-Agent", "Orbiscope"}}, 0},
        {"HTTP/1.1 with its Host", 1, {{"Host", "a"}}, 0},
        {"HTTP/1.1 without a Host", 1, {{"User-Agent", "x"}}, 400},
        {"HTTP/1.1 with two", 1, {{"Host", "a"}, {"host", "b"}}, 400},
        {"HTTP/1.0 with two", 0, {{"Host", "a"}, {"Host", "b"}}, 400},
        {"a NUL in a value", 1, {{"Host", "a"}, {"X", std::string("a\0b", 3)}}, 400},
        {"a bare CR in a value", 1, {{"Host", "a"}, {"X", "a\rb"}}, 400},
        {"an escape in a value", 1, {{"Host", "a\x1b"}}, 400},
        {"a tab in a value", 1, {{"Host", "a"}, {"X", "a\tb"}}, 0},
        {"UTF-8 in a value", 1, {{"Host", "a"}, {"X", "\xd0\x9f"}}, 0},
        {"a blank in a name", 1, {{"Host", "a"}, {"X Y", "1"}}, 400},
        {"an empty body declared", 1, {{"Host", "a"}, {"Content-Length", "0"}}, 0},
        {"a GET body", 1, {{"Host", "a"}, {"Content-Length", "300000000"}}, 400},
        {"a chunked GET body", 1, {{"Host", "a"}, {"Transfer-Encoding", "chunked"}}, 400},
        {"a length that is no number", 1, {{"Host", "a"}, {"Content-Length", "-1"}}, 400},
        {"too many header lines", 1, many, 431},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        req.minor = c.minor;
        EXPECT_EQ(checkHeaders(c.headers, req), c.status) << c.what;
    }
}

// The test seeds keepAlive with each version's default, on for 1.1 and off for 1.0, and
// checkHeaders changes it only from the Connection header. "keep-alive, Close" turns it off, so a
// close token wins over keep-alive, and tokens match in any letter case.
TEST(ServerRequest, KeepsTheConnectionAsTheClientAsks)
{
    const struct {
        int minor;
        const char* connection;
        bool keepAlive;
    } cases[] = {
        {1, nullptr, true},
        {1, "close", false},
        {1, "keep-alive, Close", false},
        {0, nullptr, false},
        {0, "Keep-Alive", true},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        req.minor = c.minor;
        req.keepAlive = c.minor >= 1;
        HeaderLines headers{{"Host", "a"}};
        if (c.connection)
            headers.emplace_back("Connection", c.connection);
        // Every case has a Host, so each must pass before keepAlive is checked.
        ASSERT_EQ(checkHeaders(headers, req), 0);
        EXPECT_EQ(req.keepAlive, c.keepAlive) << c.minor << " " << (c.connection ? c.connection : "-");
    }
}

}  // namespace
