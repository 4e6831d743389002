// Feeds the server follows: each is imported into the served folder at start
// (while the server already answers with what it has) and then every few
// minutes by orbpack (found beside orbserve), and a new
// file replaces the served one with a single rename, so a request gets the
// old file or the new one, never a mix. A feed that fails leaves the served
// file as it was and says why in the log.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

struct Feed {
    std::string kind;    // "xmltv", "jtv" or "cinema-json": the orbpack command
    std::string target;  // "chanels.dat" or "cinema.dat"
    std::string source;  // a file, "-" is not allowed, or an http(s) URL
    std::string name;    // as given: "tv" or "cinema"
    std::string channels = {};  // the channel list of a TV feed; empty = all
};

// Reads "tv=URL_OR_FILE" (XMLTV, or JTV when it names a .zip), "jtv=...",
// "xmltv=..." or "cinema=URL_OR_FILE". False with the reason.
bool parseFeed(const std::string& arg, Feed& feed, std::string* error);

// Reads --refresh's MINUTES: a number above 0, fractions allowed.
bool parseRefreshMinutes(const std::string& text, double& minutes);

// The source as it may be logged: a URL's user:password masked.
std::string shownFeedSource(const std::string& source);

class FeedRefresher {
public:
    using Log = std::function<void(const std::string&)>;

    // `orbpack` is the importer to run; every `minutes` (fractions allowed)
    // the feeds are imported again.
    FeedRefresher(std::string root, std::vector<Feed> feeds, double minutes, std::string orbpack, Log log);
    ~FeedRefresher();

    // Imports every feed once, now.
    void refreshAll();
    // Imports every feed at once and then on the schedule, on a thread of
    // its own; the caller goes on serving meanwhile.
    void start();
    void stop();

    // Whether the served file `target` waits for its feed's first import
    // (started, not yet ended either way).
    bool awaitingFirstImport(const std::string& target) const;

private:
    void refresh(const Feed& feed);

    std::string root_;
    std::vector<Feed> feeds_;
    double minutes_;
    std::string orbpack_;
    Log log_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> awaiting_;  // targets whose first import has not ended
    bool stopping_ = false;
    pid_t running_ = -1;  // the import's process, to end it on stop
};

// orbpack beside the running program.
std::string orbpackBesideProgram();
