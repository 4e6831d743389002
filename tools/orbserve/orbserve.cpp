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
    if (!eq || eq == text || !eq[1]) {
        std::fprintf(stderr, "orbserve: --channels takes tv=FILE\n");
        return false;
    }
    o.channelFiles.emplace_back(std::string(text, eq), std::string(eq + 1));
    return true;
}

// Gives each feed its channel list; false when a list names no feed of the
// command line or a cinema feed.
bool applyChannelFiles(Options& o)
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
            std::fprintf(stderr, "orbserve: --channels %s=: no TV feed %s was given with --feed\n", name.c_str(),
                         name.c_str());
            return false;
        }
    }
    return true;
}

bool portValue(Options& o, const char* text)
{
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < 0 || n > 65535)
        return false;
    o.listen.port = int(n);
    return true;
}

const Option kOptions[] = {
    {"--root", "DIR", "the publisher's folder (default: the current one)",
     [](Options& o, const char* v) { return o.serving.root = v, true; }},
    {"--host", "ADDRESS", "the address to listen on (default 127.0.0.1)",
     [](Options& o, const char* v) { return o.listen.host = v, true; }},
    {"--port", "N", "the port (default 8080; 0 takes a free one)", portValue},
    {"--accounts", "STORE", "FILE (login:digest lines), sqlite:PATH or postgresql://...",
     [](Options& o, const char* v) { return o.accounts = v, true; }},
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
        std::fprintf(out, "  %-10s %-8s %s\n", opt.name, opt.value, opt.help);
    std::fprintf(out, "  --help              this text\n  --version           the version\n");
}

int badUsage()
{
    usage(stderr);
    return 2;
}

// Fills o from argv[from..]; the words that are not options go to rest.
bool parseOptions(int argc, char** argv, int from, Options& o, std::vector<std::string>& rest)
{
    for (int i = from; i < argc; ++i) {
        const Option* found = nullptr;
        for (const Option& opt : kOptions)
            if (std::strcmp(argv[i], opt.name) == 0)
                found = &opt;
        if (!found) {
            if (argv[i][0] == '-' && argv[i][1] == '-')
                return false;
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc || !found->take(o, argv[++i]))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orbserve (Orbiscope) %s\n", ORBISCOPE_VERSION);
            return 0;
        }
    }
    Options o;
    std::vector<std::string> rest;
    const bool accounts = argc > 1 && std::strcmp(argv[1], "accounts") == 0;
    if (!parseOptions(argc, argv, accounts ? 2 : 1, o, rest) || !applyChannelFiles(o))
        return badUsage();
    if (accounts)
        return accountsCommand(o.accounts, o.serving.root, rest, stdin, stdout, stderr);
    if (!rest.empty())
        return badUsage();

    // SIGINT and SIGTERM stop the server from a thread of its own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RequestLog log(o.log);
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

    HttpServer server(o.serving, log);
    const int port = server.listen(o.listen, &error);
    if (port < 0) {
        std::fprintf(stderr, "orbserve: can't listen on %s:%d: %s\n", o.listen.host.c_str(), o.listen.port,
                     error.c_str());
        return 1;
    }
    FeedRefresher feeds(o.serving.root, o.feeds, o.refreshMinutes, orbpackBesideProgram(),
                        [&log](const std::string& text) { log.note(text); });
    std::thread waiter([&server, &feeds, stopSignals] {
        int got = 0;
        sigwait(&stopSignals, &got);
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
