/*
 * Runs the feed refresh in the background. tick counts clock seconds and calls poke on every
 * pollSeconds-th one. When no run is going, poke starts a worker thread that checks whether the
 * listing is due, takes the data folder's download lock and runs the update with a host that
 * reports only cancellation. The worker queues ended back to the object's thread, which joins the
 * thread and records the outcome. The destructor raises stopping_ and joins any worker before the
 * members go.
 */
#include "shell/feedrefresh.h"

#include "shell/feedsource.h"
#include "shell/updateinstall.h"
#include "platform/programfolder.h"
#include "update/feedmodule.h"

#include <QDateTime>

namespace {

// Nobody watches a background refresh: only a stop ends it early.
class QuietHost : public FeedUpdateHost {
public:
    explicit QuietHost(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    void stage(Stage) override {}
    void progressRange(qint64) override {}
    void progress(qint64) override {}
    bool cancelRequested() override { return stopping_.load(); }

private:
    const std::atomic<bool>& stopping_;
};

}  // namespace

FeedRefresh::FeedRefresh(std::function<void(const QString&)> status, QObject* parent)
    : QObject(parent), status_(std::move(status))
{
}

FeedRefresh::~FeedRefresh()
{
    // Set before the join, so the host's cancelRequested reports true to a running update rather
    // than the join waiting on it silently.
    stopping_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FeedRefresh::tick()
{
    // With the default 600, the call that finds ticks_ at 0 looks, then those at 600, 1200 and so
    // on; std::max(1, ...) makes a zero or negative setting look on every tick instead of dividing
    // by zero.
    if (ticks_++ % std::max(1, pollSeconds_) == 0)
        poke();
}

void FeedRefresh::poke()
{
    if (running_.load())
        return;
    const SourceSettings source = SourceSettings::load(programFolder());
    if (!source.usesFeeds() || source.refreshHours <= 0)
        return;
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    const FeedUpdateJob job = makeFeedJob(source, true);
    // source and job are copied into the thread; only stopping_ and the queued call touch this
    // object from there.
    worker_ = std::thread([this, source, job] {
        FeedUpdateOutcome outcome;
        bool ran = false;
        if (feedRefreshDue(source, QDateTime::currentDateTime())) {
            DownloadLock lock(job.dataFolder);
            // Another download of this folder is running: the next look comes soon enough.
            if (lock.tryLock()) {
                QuietHost host(stopping_);
                runFeedUpdateInModule(job, host, outcome);
                ran = true;
            }
        }
        QMetaObject::invokeMethod(this, [this, ran, outcome] { ended(ran, outcome); }, Qt::QueuedConnection);
    });
}

void FeedRefresh::ended(bool ran, const FeedUpdateOutcome& outcome)
{
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    if (!ran)
        return;
    last_ = outcome;
    ++finished_;
    if (outcome.result == FeedUpdateOutcome::Failed) {
        // The same message is told only once; a success or any other message resets it.
        if (outcome.message != toldFailure_) {
            toldFailure_ = outcome.message;
            status_(QStringLiteral("Лента не обновлена: ") + outcome.message);
        }
    } else if (outcome.result != FeedUpdateOutcome::Cancelled) {
        if (!toldFailure_.isEmpty())
            status_(QString());
        toldFailure_.clear();
    }
}
