// orbserve: the publisher's server. Serves the update protocol from a folder:
// the current chanels.dat and cinema.dat, the signed installer and logo
// module with their versions, and the accounts allowed to download data
// (a text file, an SQLite database, or PostgreSQL shared by a fleet).
// Keeps no state between requests, so any number of copies can run behind a
// load balancer.
#include "feeds.h"
#include "server.h"
#ifdef ORB_SERVE_HOSTILE
#include "hostile.h"
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace {

struct Options {
    ServeOptions serving;
    ListenOptions listen;
    std::string accounts;  // a --accounts value
    std::string log;       // default: standard error
    std::string hostile;   // the test server's misbehaving answer
    std::vector<Feed> feeds;
    std::vector<std::pair<std::string, std::string>> channelFiles;  // --channels NAME=FILE
    double refreshMinutes = 0;
    ServerLimits limits;
};

// Every option of the command line, in one place: its name, its value's
// name in the usage text, and where the value goes (false: refused).
struct Option {
    const char* name;
    const char* value;
    const char* help;
    bool (*take)(Options&, const char*);
};

bool feedValue(Options& o, const char* text)
{
    std::string error;
    if (parseFeed(text, o.feeds.emplace_back(), &error))
        return true;
    std::fprintf(stderr, "orbserve: %s\n", error.c_str());
    return false;
}

bool channelsValue(Options& o, const char* text)
{
    const char* eq = std::strchr(text, '=');
    if (!eq || eq == text || !eq[1])
        return false;
    o.channelFiles.emplace_back(std::string(text, eq), std::string(eq + 1));
    return true;
}

// Gives each feed its channel list; false when a list names no feed of the
// command line or a cinema feed.
bool applyChannelFiles(Options& o, std::string& fault)
{
    for (const auto& [name, file] : o.channelFiles) {
        bool found = false;
        for (Feed& feed : o.feeds) {
            if (feed.name == name && feed.kind != "cinema-json") {
                feed.channels = file;
                found = true;
            }
        }
        if (!found) {
            fault = "--channels " + name + "=: no TV feed " + name + " was given with --feed";
            return false;
        }
    }
    return true;
}

bool numberValue(const char* text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || errno || n < low || n > high)
        return false;
    value = int(n);
    return true;
}

bool portValue(Options& o, const char* text)
{
    return numberValue(text, 0, 65535, o.listen.port);
}

const Option kOptions[] = {
    {"--root", "DIR", "the publisher's folder (default: the current one)",
     [](Options& o, const char* v) { return o.serving.root = v, true; }},
    {"--host", "ADDRESS", "the address to listen on (default 127.0.0.1)",
     [](Options& o, const char* v) { return o.listen.host = v, true; }},
    {"--port", "N", "the port (default 8080; 0 takes a free one)", portValue},
    {"--connections", "N", "connections held at once (default 10000); past them a 503",
     [](Options& o, const char* v) { return numberValue(v, 1, 1000000, o.limits.connections); }},
    {"--per-address", "N", "connections from one address (default 256); past them a 503",
     [](Options& o, const char* v) { return numberValue(v, 1, 1000000, o.limits.perAddress); }},
    {"--idle", "SECONDS", "an idle connection or a stalled answer ends after so long (default 15)",
     [](Options& o, const char* v) { return numberValue(v, 1, 3600, o.limits.idleSeconds); }},
    {"--accounts", "STORE", "FILE (login:digest lines), sqlite:PATH or postgresql://...",
     [](Options& o, const char* v) { return o.accounts = v, true; }},
    {"--store-wait", "MS", "how long a login waits for the accounts store (default 200)",
     [](Options& o, const char* v) { return numberValue(v, 1, 60000, o.limits.storeWaitMs); }},
    {"--log", "FILE", "the request log (default: standard error)",
     [](Options& o, const char* v) { return o.log = v, true; }},
    {"--feed", "KIND=SRC", "import a feed into DIR at start and every --refresh MINUTES: tv=, xmltv=\n"
                           "                      or jtv= (XMLTV; JTV when tv= names a .zip) or cinema= (JSON), a\n"
                           "                      file or an http(s) URL, plain, gzip or xz",
     feedValue},
    {"--channels", "tv=FILE", "keep only the channels FILE names of that TV feed, in its order (an id\n"
                                "                      or a name a line; see orbpack channels)",
     channelsValue},
    {"--refresh", "MINUTES", "how often the feeds are imported again (default: only at start)",
     [](Options& o, const char* v) { return parseRefreshMinutes(v, o.refreshMinutes); }},
#ifdef ORB_SERVE_HOSTILE
    {"--hostile", "MODE", kHostileModes, [](Options& o, const char* v) { return o.hostile = v, true; }},
#endif
};

void usage(std::FILE* out)
{
    std::fprintf(out, "usage: orbserve [OPTIONS]\n"
                      "       orbserve accounts [--root DIR] [--accounts STORE] add LOGIN PASSWORD|- | remove LOGIN |\n"
                      "                list | import FILE\n"
                      "  serves /index.php?do=teleorb from DIR: chanels.dat, cinema.dat, teleorb.cab and\n"
                      "  logopak.dll (both signed), versions (program=N, logos=N), and the accounts:\n"
                      "  DIR/accounts.db when it exists, else DIR/accounts (login:digest lines)\n"
                      "  the first line on standard output names the address\n");
    for (const Option& opt : kOptions)
        std::fprintf(out, "  %-19s %s\n", (std::string(opt.name) + " " + opt.value).c_str(), opt.help);
    std::fprintf(out, "  --help              this text\n  --version           the version\n");
}

// What went wrong, in one line with the way to the usage text.
int badUsage(const std::string& what)
{
    std::fprintf(stderr, "orbserve: %s; see 'orbserve --help'\n", what.c_str());
    return 2;
}

// Standard output written whole, or a message and exit status 1.
int flushed()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orbserve: can't write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Fills o from argv[from..]; the words that are not options go to rest.
// False with the fault in error.
bool parseOptions(int argc, char** argv, int from, Options& o, std::vector<std::string>& rest, std::string& error)
{
    for (int i = from; i < argc; ++i) {
        const Option* found = nullptr;
        for (const Option& opt : kOptions)
            if (std::strcmp(argv[i], opt.name) == 0)
                found = &opt;
        if (!found) {
            if (argv[i][0] == '-' && argv[i][1] != 0) {
                error = std::string("unknown option '") + argv[i] + "'";
                return false;
            }
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(found->name) + " needs a value";
            return false;
        }
        if (!found->take(o, argv[++i])) {
            error = std::string(found->name) + ": '" + argv[i] + "' is not a valid " + found->value;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return flushed();
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orbserve (Orbiscope) %s\nCopyright (C) 2026 Orbiscope developers\n"
                        "License: GPL-3.0-or-later\n",
                        ORBISCOPE_VERSION);
            return flushed();
        }
    }
    Options o;
    std::vector<std::string> rest;
    std::string fault;
    const bool accounts = argc > 1 && std::strcmp(argv[1], "accounts") == 0;
    if (!parseOptions(argc, argv, accounts ? 2 : 1, o, rest, fault) || !applyChannelFiles(o, fault))
        return badUsage(fault);
    if (accounts) {
        const int status = accountsCommand(o.accounts, o.serving.root, rest, stdin, stdout, stderr);
        return flushed() ? 1 : status;
    }
    if (!rest.empty())
        return badUsage("unexpected word '" + rest.front() + "'");

    // SIGINT and SIGTERM stop the server, SIGHUP opens the log again
    // (after logrotate moved it), both on a thread of their own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RequestLog log(o.log);
    const std::string lowered = fitDescriptorLimit(o.limits);
    if (!lowered.empty())
        log.note(lowered);
    std::string error;
    std::unique_ptr<AccountStore> store =
        openAccountStore(o.accounts, o.serving.root, [&log](const std::string& text) { log.note(text); }, &error);
    if (!store) {
        std::fprintf(stderr, "orbserve: %s\n", error.c_str());
        return 2;
    }
    o.serving.accounts = store.get();
    o.serving.note = [&log](const std::string& text) { log.note(text); };
#ifdef ORB_SERVE_HOSTILE
    if (!o.hostile.empty())
        o.serving.scripted = [&o](const HttpRequest&, Answer& answer) {
            return hostileAnswer(o.hostile, o.serving.root, answer);
        };
#endif

#ifdef ORB_SERVE_HOSTILE
    // Slow test answers hold their own connection's thread.
    o.limits.threadPerConnection = true;
#endif
    // Made before the server, which asks it whether a missing file is still
    // being imported, and ended after it.
    FeedRefresher feeds(o.serving.root, o.feeds, o.refreshMinutes, orbpackBesideProgram(),
                        [&log](const std::string& text) { log.note(text); });
    o.serving.importing = [&feeds](const std::string& target) { return feeds.awaitingFirstImport(target); };
    HttpServer server(o.serving, log, o.limits);
    const int port = server.listen(o.listen, &error);
    if (port < 0) {
        std::fprintf(stderr, "orbserve: can't listen on %s:%d: %s\n", o.listen.host.c_str(), o.listen.port,
                     error.c_str());
        return 1;
    }
    if (!server.start(&error)) {
        std::fprintf(stderr, "orbserve: %s\n", error.c_str());
        return 1;
    }
    std::thread waiter([&server, &feeds, &log, signals] {
        int got = 0;
        while (sigwait(&signals, &got) == 0 && got == SIGHUP)
            log.reopen();
        feeds.stop();
        server.stop();
    });
    // The feeds are imported in the background, at once and then on the
    // schedule: a slow feed never keeps the server from answering.
    if (!o.feeds.empty())
        feeds.start();
    if (!serverStopping) {
        const bool v6 = o.listen.host.find(':') != std::string::npos;
        std::printf("orbserve: listening on http://%s%s%s:%d\n", v6 ? "[" : "", o.listen.host.c_str(), v6 ? "]" : "",
                    port);
        std::fflush(stdout);
    }
    server.run();
    if (!serverStopping)
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    feeds.stop();
    return 0;
}
