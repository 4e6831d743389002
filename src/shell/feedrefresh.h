// The background refresh of the user's feeds: while the program runs, the
// listings are fetched and imported anew when they are missing, end today
// or earlier, or are older than RefreshHours. One refresh at a time per data
// folder (the download lock), on a thread of its own; the list reloads when
// the new file is in place (the data file watch sees it). A failure is told
// once, not on every try.
#pragma once

#include "update/feedjob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class FeedRefresh : public QObject {
    Q_OBJECT
public:
    // `status` is told a failure (once until the next success) and an empty
    // text when a refresh succeeded.
    explicit FeedRefresh(std::function<void(const QString&)> status, QObject* parent = nullptr);
    ~FeedRefresh() override;

    // Called every second from the clock: looks on the first call and then
    // every `pollSeconds`.
    void tick();
    // Looks now whether a refresh is due, and runs one in the background.
    void poke();
    bool running() const { return running_.load(); }
    // The last refresh's outcome, once one ended.
    const FeedUpdateOutcome& lastOutcome() const { return last_; }
    int finishedRuns() const { return finished_; }
    void setPollSeconds(int seconds) { pollSeconds_ = seconds; }

private:
    void ended(bool ran, const FeedUpdateOutcome& outcome);

    std::function<void(const QString&)> status_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    QString toldFailure_;
    FeedUpdateOutcome last_;
    int finished_ = 0;
    int ticks_ = 0;
    int pollSeconds_ = 600;
};
