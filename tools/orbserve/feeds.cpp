#include "feeds.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Runs a command to its end; its exit code (-1 when it could not run or was
// ended by a signal) and what it wrote, both streams together. `waiting` is
// told the seconds so far once a minute while it runs.
int run(const std::vector<std::string>& args, std::string& output, pid_t* running, std::mutex& mutex,
        const std::function<void(long)>& waiting = {})
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The server blocks its stop signals for a thread of its own and ignores
    // SIGPIPE; the import gets the defaults back, so that it can be ended.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT})
        sigaddset(&reset, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned;
    {
        std::lock_guard lock(mutex);
        spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        if (spawned == 0)
            *running = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        output = std::string("can't run ") + args[0] + ": " + std::strerror(spawned);
        return -1;
    }
    char buffer[4096];
    const auto began = std::chrono::steady_clock::now();
    long told = 0;
    for (ssize_t n;;) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (::poll(&ready, 1, 1000) == 0) {
            const long seconds = static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count());
            if (waiting && seconds / 60 > told) {
                told = seconds / 60;
                waiting(seconds);
            }
            continue;
        }
        n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            break;
        // The messages matter, not a dump's listing.
        if (output.size() < 64 * 1024)
            output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex);
        *running = -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The whole file on disk under a temporary name, then renamed over `path`.
bool installFile(const std::string& path, const std::string& bytes, std::string& error)
{
    const std::string temporary = path + ".feed-new";
    // A name left by an earlier run (or planted) goes first: the file is
    // made new, never opened through a link.
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    const bool written = at == bytes.size() && ::fsync(fd) == 0;
    error = std::strerror(errno);
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written)
            error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The last line of a command's messages, for the log.
std::string lastLines(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char& c : text)
        if (c == '\n')
            c = ';';
    return text.empty() ? std::string("no message") : text;
}

}  // namespace

std::string shownFeedSource(const std::string& source)
{
    const size_t scheme = source.find("://");
    if (scheme == std::string::npos)
        return source;
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = std::min(source.find_first_of("/?#", hostStart), source.size());
    const size_t at = source.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at == std::string::npos || at < hostStart)
        return source;
    return source.substr(0, hostStart) + "***" + source.substr(at);
}

bool parseFeed(const std::string& arg, Feed& feed, std::string* error)
{
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq + 1 >= arg.size()) {
        if (error)
            *error = "--feed takes tv=URL_OR_FILE or cinema=URL_OR_FILE";
        return false;
    }
    feed.name = arg.substr(0, eq);
    feed.source = arg.substr(eq + 1);
    if (feed.source == "-") {
        if (error)
            *error = "a feed is read again on each refresh: standard input can't be one";
        return false;
    }
    std::string path = lower(feed.source.substr(0, feed.source.find_first_of("?#")));
    for (const char* packed : {".gz", ".xz"})
        if (endsWith(path, packed))
            path.resize(path.size() - 3);
    if (feed.name == "tv") {
        feed.kind = endsWith(path, ".zip") ? "jtv" : "xmltv";
        feed.target = "chanels.dat";
    } else if (feed.name == "xmltv" || feed.name == "jtv") {
        feed.kind = feed.name;
        feed.target = "chanels.dat";
    } else if (feed.name == "cinema") {
        feed.kind = "cinema-json";
        feed.target = "cinema.dat";
    } else {
        if (error)
            *error = "a feed is tv=, xmltv=, jtv= or cinema=, not " + feed.name + "=";
        return false;
    }
    return true;
}

bool parseRefreshMinutes(const std::string& text, double& minutes)
{
    char* end = nullptr;
    minutes = std::strtod(text.c_str(), &end);
    // At most a year: the wait is a clock duration.
    return !text.empty() && *end == 0 && minutes > 0 && minutes <= 525600;
}

std::string orbpackBesideProgram()
{
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "orbpack";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "orbpack";
}

FeedRefresher::FeedRefresher(std::string root, std::vector<Feed> feeds, double minutes, std::string orbpack, Log log)
    : root_(std::move(root)), feeds_(std::move(feeds)), minutes_(minutes), orbpack_(std::move(orbpack)),
      log_(std::move(log))
{
}

FeedRefresher::~FeedRefresher()
{
    stop();
}

void FeedRefresher::refreshAll()
{
    for (const Feed& feed : feeds_) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        refresh(feed);
    }
}

void FeedRefresher::start()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        for (const Feed& feed : feeds_)
            awaiting_.push_back(feed.target);
    }
    // The first import runs here too: the server answers from the start,
    // with the file it has, while a slow feed comes in.
    thread_ = std::thread([this] {
        refreshAll();
        if (minutes_ <= 0)
            return;
        const auto period = std::chrono::duration<double, std::ratio<60>>(minutes_);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, period, [this] { return stopping_; });
                if (stopping_)
                    return;
            }
            refreshAll();
        }
    });
}

void FeedRefresher::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // An import under way would hold the stop up to its stall timeout.
        if (running_ > 0)
            ::kill(running_, SIGTERM);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool FeedRefresher::awaitingFirstImport(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    return std::find(awaiting_.begin(), awaiting_.end(), target) != awaiting_.end();
}

void FeedRefresher::refresh(const Feed& feed)
{
    // However the import ends, its target no longer waits for it.
    struct Ended {
        FeedRefresher& refresher;
        const std::string& target;
        ~Ended()
        {
            std::lock_guard lock(refresher.mutex_);
            auto& awaiting = refresher.awaiting_;
            if (auto at = std::find(awaiting.begin(), awaiting.end(), target); at != awaiting.end())
                awaiting.erase(at);
        }
    } ended{*this, feed.target};
    // Each feed is imported into a folder of its own beside the served
    // files: the import's cache there makes an unchanged URL cost nothing.
    const std::string staging = root_ + "/.feeds";
    const std::string shown = feed.name + "=" + shownFeedSource(feed.source);
    ::mkdir(staging.c_str(), 0700);
    // The imports write there: a link or another user's folder in its
    // place would send them elsewhere.
    struct stat folder {};
    if (::lstat(staging.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) {
        log_("feed " + shown + " not imported: " + staging + " is not a folder of the server's own, " + feed.target +
             " kept");
        return;
    }
    const std::string imported = staging + "/" + feed.name + ".dat";
    const std::string served = root_ + "/" + feed.target;
    log_("feed " + shown + ": importing");
    const auto began = std::chrono::steady_clock::now();
    std::string output;
    std::vector<std::string> args{orbpack_, feed.kind, feed.source, imported};
    if (!feed.channels.empty())
        args.insert(args.end(), {"--channels", feed.channels});
    int code = run(args, output, &running_, mutex_, [&](long seconds) {
        log_("feed " + shown + ": still importing after " + std::to_string(seconds) + " s");
    });
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count());
    if (code != 0) {
        std::lock_guard lock(mutex_);
        if (!stopping_)
            log_("feed " + shown + " failed after " + std::to_string(seconds) + " s, " + feed.target +
                 " kept: " + lastLines(output));
        return;
    }
    std::string fresh, current;
    if (!readFile(imported, fresh)) {
        log_("feed " + shown + ": can't read " + imported);
        return;
    }
    if (readFile(served, current) && current == fresh) {
        log_("feed " + shown + ": " + feed.target + " is up to date");
        return;
    }
    // What is served must load in the program: the program's own reader of
    // the file says so.
    std::string checked;
    if (run({orbpack_, "dump", imported}, checked, &running_, mutex_) != 0) {
        log_("feed " + shown + " brought a file that does not load, " + feed.target + " kept");
        return;
    }
    std::string error;
    if (!installFile(served, fresh, error)) {
        log_("feed " + shown + ": can't replace " + feed.target + ": " + error);
        return;
    }
    log_("feed " + shown + ": " + feed.target + " replaced (" + lastLines(output) + ")");
}
