#include "update/connection.h"

#include "platform/latelibrary.h"

// The header for the types only: Qt Network is opened when the first
// download asks for the network, not linked, so the start doesn't load it.
#include <QNetworkInformation>
#include <QMetaProperty>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>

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

namespace {

// The two of Qt Network's functions the watch calls; the rest goes through
// the information object's meta-object (its property and signal by name).
struct NetworkInformationTable {
    bool ok = false;
    bool (*loadBackendByFeatures)(QNetworkInformation::Features) = nullptr;
    QNetworkInformation* (*instance)() = nullptr;
};

const NetworkInformationTable& networkInformation()
{
    return lateTable<NetworkInformationTable>("libQt6Network.so.6", [](const LateLibrary& lib, auto& table) {
        return lib.get(table.loadBackendByFeatures,
                       "_ZN19QNetworkInformation21loadBackendByFeaturesE6QFlagsINS_7FeatureEE")
            && lib.get(table.instance, "_ZN19QNetworkInformation8instanceEv");
    });
}

// A server on this machine needs no network: localhost, 127.0.0.0/8, ::1
// and 127/8 mapped into IPv6.
bool isLocal(const QString& url)
{
    QString host = QUrl(url).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(v6.s6_addr, kLoopback, 16) == 0
        || (std::memcmp(v6.s6_addr, kMapped, 12) == 0 && v6.s6_addr[12] == 127);
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Reads the reachability whenever the information object says it changed:
// its property and that property's signal, found through its meta-object.
class ReachabilityWatch : public QObject {
    Q_OBJECT
public:
    ReachabilityWatch(QObject* information, std::function<void(bool)> take)
        : information_(information), take_(std::move(take))
    {
        const QMetaObject* meta = information->metaObject();
        property_ = meta->property(meta->indexOfProperty("reachability"));
        if (property_.hasNotifySignal())
            connect(information, property_.notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSlot("read()")));
        read();
    }

public slots:
    void read()
    {
        const QVariant value = property_.isValid() ? property_.read(information_) : QVariant();
        take_(value.isValid()
              && value.toInt() == static_cast<int>(QNetworkInformation::Reachability::Disconnected));
    }

private:
    QObject* information_;
    QMetaProperty property_;
    std::function<void(bool)> take_;
};

struct DesktopConnectionManager::Private {
    std::atomic<bool> offline{false};
    std::atomic<bool> local{false};
    std::atomic<std::int64_t> offlineSinceMs{0};
    int patienceSeconds = 60;
    ReachabilityWatch* watch = nullptr;
};

DesktopConnectionManager::DesktopConnectionManager(int patienceSeconds) : d_(new Private)
{
    d_->patienceSeconds = patienceSeconds;
    const NetworkInformationTable& network = networkInformation();
    if (!network.ok)
        return;  // no Qt Network: the network counts as there
    if (!network.instance())
        network.loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QObject* info = network.instance()) {
        d_->watch = new ReachabilityWatch(info, [this](bool offline) {
            if (offline && !d_->offline)
                d_->offlineSinceMs = nowMs();
            d_->offline = offline;
            notify();
        });
    }
}

DesktopConnectionManager::~DesktopConnectionManager()
{
    delete d_->watch;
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

#include "connection.moc"
