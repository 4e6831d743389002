#include "update/connection.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <chrono>

void ConnectionManager::setListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void ConnectionManager::notify()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_)
        listener_();
}

Connection::Connection(ConnectionManager& manager) : manager_(manager) {}

Connection::~Connection()
{
    stop();
}

std::uint32_t Connection::setUrl(const QString& url)
{
    url_ = url;
    return 0;
}

std::uint32_t Connection::probe(const QString& url)
{
    std::uint32_t result = setUrl(url);
    if (result != 0)
        return result;
    std::uint32_t status = manager_.probeStatus(url_);
    return status == kConnStatusConnected || status == kConnStatusConnectionDisabled ? 0 : 1;
}

std::uint32_t Connection::start(const QString& url)
{
    std::uint32_t result = setUrl(url);
    if (result != 0)
        return result;
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = false;
        ended_ = false;
        changes_ = 0;
    }
    manager_.setListener([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        ++changes_;
        wake_.notify_all();
    });
    try {
        thread_ = std::thread(&Connection::run, this);
    } catch (...) {
        return kResultFailure;
    }
    return 0;
}

void Connection::stop()
{
    if (!thread_.joinable())
        return;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopRequested_ = true;
        wake_.notify_all();
        ended = wake_.wait_for(lock, std::chrono::seconds(3), [this] { return ended_.load(); });
    }
    // The thread only waits on this object's signal and posts its reports, so
    // it ends at once; should it not, it is left to end on its own.
    if (ended)
        thread_.join();
    else
        thread_.detach();
    manager_.setListener({});
}

QString Connection::lastReport() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return report_;
}

std::uint32_t Connection::onStatus(std::uint32_t status)
{
    if (status == kConnStatusDisconnected) {
        keepCached_ = 1;
        return onDisconnected();
    }
    if (status & kConnStatusDisconnected) {
        keepCached_ = 0;
        return onFailed();
    }
    if (status == kConnStatusConnected)
        return onConnected();
    if (status & 0x40)
        return onWaiting();
    return 0;
}

std::uint32_t Connection::onFailed()
{
    // The platform's own explanation of the failure has no desktop
    // counterpart; the report text is kept for whoever wants to show it.
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = QString::asprintf("-CMERROR 0x%x -report", lastStatus_.load());
    return kResultFailure;
}

void Connection::run()
{
    bool requested = manager_.request(url_);
    if (!requested) {
        lastStatus_ = kConnStatusUnreachable;
        onFailed();
        keepCached_ = 0;
    } else if (onConnecting() == 0) {
        unsigned seen = ~0u;
        std::uint32_t previous = 0;
        bool first = true;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A status may also change by itself (the manager's patience
                // running out): look again every second.
                wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopRequested_ || changes_ != seen; });
                if (stopRequested_)
                    break;
                seen = changes_;
            }
            std::uint32_t status = manager_.status();
            if (!first && status == previous)
                continue;
            first = false;
            previous = status;
            lastStatus_ = status;
            if (onStatus(status) != 0)
                break;
        }
    }
    onEnd();
    if (requested)
        manager_.release(keepCached_ != 0);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    wake_.notify_all();
}

struct DesktopConnectionManager::Private {
    std::atomic<bool> offline{false};
    std::atomic<bool> local{false};
    std::atomic<std::int64_t> offlineSinceMs{0};
    int patienceSeconds = 60;
    QMetaObject::Connection watch;
};

namespace {

// A server on this machine needs no network.
bool isLocal(const QString& url)
{
    const QString host = QUrl(url).host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DesktopConnectionManager::DesktopConnectionManager(int patienceSeconds) : d_(new Private)
{
    d_->patienceSeconds = patienceSeconds;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        auto take = [this](QNetworkInformation::Reachability r) {
            bool offline = r == QNetworkInformation::Reachability::Disconnected;
            if (offline && !d_->offline)
                d_->offlineSinceMs = nowMs();
            d_->offline = offline;
            notify();
        };
        take(info->reachability());
        d_->watch = QObject::connect(info, &QNetworkInformation::reachabilityChanged, take);
    }
}

DesktopConnectionManager::~DesktopConnectionManager()
{
    QObject::disconnect(d_->watch);
    delete d_;
}

std::uint32_t DesktopConnectionManager::probeStatus(const QString& url)
{
    return d_->offline && !isLocal(url) ? kConnStatusWaitingForPath : kConnStatusConnected;
}

bool DesktopConnectionManager::request(const QString& url)
{
    d_->local = isLocal(url);
    if (d_->offline)
        d_->offlineSinceMs = nowMs();
    return true;
}

std::uint32_t DesktopConnectionManager::status()
{
    if (!d_->offline || d_->local)
        return kConnStatusConnected;
    return nowMs() - d_->offlineSinceMs >= std::int64_t(d_->patienceSeconds) * 1000 ? kConnStatusUnreachable
                                                                                     : kConnStatusWaitingForPath;
}

ConnectionManager& desktopConnectionManager()
{
    // Lives as long as the process: Qt's network information may go first.
    static auto* manager = new DesktopConnectionManager;
    return *manager;
}
