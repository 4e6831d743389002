// Connection set-up: a quick probe whether the network is there, and a
// request followed on a waiting thread of its own whose status changes
// become callbacks. The statuses come from a ConnectionManager: the desktop
// one follows Qt's network information; tests script their own.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr std::uint32_t kConnStatusConnected = 0x10;
inline constexpr std::uint32_t kConnStatusDisconnected = 0x20;
inline constexpr std::uint32_t kConnStatusUnreachable = 0x21;
inline constexpr std::uint32_t kConnStatusConnectionDisabled = 0x23;
inline constexpr std::uint32_t kConnStatusWaitingForPath = 0x41;

inline constexpr std::uint32_t kResultFailure = 0x80004005;
inline constexpr std::uint32_t kResultInvalidArgument = 0x80070057;

class ConnectionManager {
public:
    virtual ~ConnectionManager() = default;
    // The status a test request for the url gets now.
    virtual std::uint32_t probeStatus(const QString& url) = 0;
    // Asks for a connection to the url's network; false when refused.
    virtual bool request(const QString& url) = 0;
    // The status of the request; called on the waiting thread.
    virtual std::uint32_t status() = 0;
    virtual void release(bool keepCached) = 0;

    // The waiting thread's wake-up, called whenever status() may have changed.
    void setListener(std::function<void()> listener);

protected:
    void notify();

private:
    std::mutex mutex_;
    std::function<void()> listener_;
};

class Connection {
public:
    explicit Connection(ConnectionManager& manager);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint32_t setUrl(const QString& url);
    // 0 when a connection is there now, 1 when it is not.
    std::uint32_t probe(const QString& url);
    // Starts the waiting thread (stopping a running one first); 0 or a failure.
    std::uint32_t start(const QString& url);
    // Ends the waiting thread, waiting for it at most 3 seconds.
    void stop();
    bool running() const { return thread_.joinable(); }

    std::uint32_t lastStatus() const { return lastStatus_.load(); }
    // The text of the last connection error report ("-CMERROR 0x21 -report").
    QString lastReport() const;

protected:
    // Callbacks on the waiting thread: 0 goes on waiting, anything else ends it.
    virtual std::uint32_t onStatus(std::uint32_t status);
    virtual std::uint32_t onConnecting() { return 0; }
    virtual std::uint32_t onFailed();
    virtual std::uint32_t onConnected() { return 0; }
    virtual std::uint32_t onDisconnected() { return kResultFailure; }
    virtual std::uint32_t onWaiting() { return 0; }
    virtual void onEnd() {}

private:
    void run();

    ConnectionManager& manager_;
    QString url_;
    int keepCached_ = 0;
    std::atomic<std::uint32_t> lastStatus_{0};
    QString report_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Changed under the mutex; atomic as well, so that a look from the other
    // thread is sound even where a race checker can't see the lock.
    std::atomic<bool> stopRequested_{false};
    std::atomic<unsigned> changes_{0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The desktop's manager: the network counts as there unless Qt's network
// information says the machine is offline; offline for longer than the
// patience, a request fails. Made on the user-interface thread.
class DesktopConnectionManager : public ConnectionManager {
public:
    explicit DesktopConnectionManager(int patienceSeconds = 60);
    ~DesktopConnectionManager() override;
    std::uint32_t probeStatus(const QString& url) override;
    bool request(const QString& url) override;
    std::uint32_t status() override;
    void release(bool) override {}

private:
    struct Private;
    Private* d_;
};

// The program's manager.
ConnectionManager& desktopConnectionManager();
