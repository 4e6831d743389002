// orbserve: the publisher's server. Serves the update protocol from a folder:
// the current chanels.dat and cinema.dat, the signed installer and logo
// module with their versions, and the accounts allowed to download data.
// Keeps no state between requests, so any number of copies can run behind a
// load balancer.
#include "feeds.h"
#include "server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <pthread.h>

namespace {

struct Options {
    ServeOptions serving;
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string log;  // default: standard error
    std::vector<Feed> feeds;
    double refreshMinutes = 0;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: orbserve --root DIR [--host ADDRESS] [--port N] [--accounts FILE] [--log FILE]\n"
                 "                [--hostile MODE] [--feed tv=URL_OR_FILE] [--feed cinema=URL_OR_FILE]\n"
                 "                [--refresh MINUTES]\n"
                 "  serves /index.php?do=teleorb from DIR: chanels.dat, cinema.dat, teleorb.cab and\n"
                 "  logopak.dll (both signed), versions (program=N, logos=N), accounts (login:digest)\n"
                 "  --port 0 takes a free port; the first line on standard output names the address\n"
                 "  MODE (tests of the client): short-header, split-header, short-body, bad-magic, busy,\n"
                 "  unknown-code, slow-body, silent\n"
                 "  --feed imports an XMLTV file (JTV when it names a .zip; xmltv= or jtv= to say which)\n"
                 "  or a cinema JSON feed, plain, gzip or xz, into DIR at start and every MINUTES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    ServeOptions& serving = o.serving;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string port, feed, refresh;
        bool ok = arg == "--feed"       ? value(feed)
                  : arg == "--refresh"  ? value(refresh)
                  : arg == "--root"       ? value(serving.root)
                  : arg == "--host"     ? value(o.host)
                  : arg == "--accounts" ? value(serving.accounts)
                  : arg == "--log"      ? value(o.log)
                  : arg == "--hostile"  ? value(serving.hostile)
                  : arg == "--port"     ? value(port)
                                        : false;
        if (!ok)
            return usage();
        if (!feed.empty()) {
            std::string error;
            if (!parseFeed(feed, o.feeds.emplace_back(), &error)) {
                std::fprintf(stderr, "orbserve: %s\n", error.c_str());
                return usage();
            }
        }
        if (!refresh.empty() && !parseRefreshMinutes(refresh, o.refreshMinutes))
            return usage();
        if (!port.empty()) {
            char* end = nullptr;
            long n = std::strtol(port.c_str(), &end, 10);
            if (*end || n < 0 || n > 65535)
                return usage();
            o.port = int(n);
        }
    }

    // SIGINT and SIGTERM stop the server from a thread of its own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    RequestLog log(o.log);
    installRoutes(server, serving, log);

    int port = o.port;
    if (port == 0) {
        port = server.bind_to_any_port(o.host);
        if (port < 0) {
            std::fprintf(stderr, "orbserve: can't listen on %s\n", o.host.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(o.host, port)) {
        std::fprintf(stderr, "orbserve: can't listen on %s:%d\n", o.host.c_str(), port);
        return 1;
    }
    FeedRefresher feeds(serving.root, o.feeds, o.refreshMinutes, orbpackBesideProgram(), [](const std::string& line) {
        std::fprintf(stderr, "orbserve: %s\n", line.c_str());
    });
    std::atomic<bool> listenDone{false};
    std::thread waiter([&server, &feeds, &listenDone, stopSignals] {
        int got = 0;
        sigwait(&stopSignals, &got);
        serverStopping = true;
        feeds.stop();
        // A stop before the server runs does nothing: it is said again
        // until listening has ended.
        while (!listenDone) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The feeds are imported before the address is given, so the first
    // request finds them; then on the schedule.
    if (!o.feeds.empty()) {
        feeds.refreshAll();
        feeds.start();
    }
    if (!serverStopping) {
        std::printf("orbserve: listening on http://%s:%d\n", o.host.c_str(), port);
        std::fflush(stdout);
    }

    bool served = !serverStopping && server.listen_after_bind();
    listenDone = true;
    if (!serverStopping) {
        // listen ended by itself: wake the waiter.
        serverStopping = true;
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    feeds.stop();
    return served || serverStopping ? 0 : 1;
}
