#pragma once

#include <QMetaObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

enum class ConnectionKind { none, wifi, cellular, wired };

// Watches the device's general network reachability. Queries answer at once
// on any thread; the handlers run on the main queue when the connection
// comes, goes or changes kind, once the notifier runs.
class NetworkMonitor {
public:
    using Handler = std::function<void(const NetworkMonitor&)>;

    static NetworkMonitor& shared();

    // Posted on the default notification centre, on the main thread, after the
    // handlers whenever they are called.
    static const QString reachabilityChangedNotification;

    ConnectionKind connectionKind() const;
    bool isReachable() const { return connectionKind() != ConnectionKind::none; }
    // "No Connection", "WiFi", "Cellular" or "Ethernet".
    static QString description(ConnectionKind kind);
    QString description() const { return description(connectionKind()); }

    // Called when a connection appears or changes kind.
    void setReachableHandler(Handler handler);
    // Called when the last connection goes.
    void setUnreachableHandler(Handler handler);

    // Main thread. False when the system offers no way to follow changes; the
    // queries still answer, from the network interfaces.
    bool startNotifier();
    void stopNotifier();
    bool isNotifierRunning() const { return running_; }

    // Acts as if the system now reported this connection; absent: the real one again.
    void simulateConnectionForTesting(std::optional<ConnectionKind> kind);
    void resetForTesting();

private:
    NetworkMonitor() = default;
    ConnectionKind currentKind() const;
    void update();

    mutable std::mutex mutex_;
    Handler reachable_;
    Handler unreachable_;
    std::optional<ConnectionKind> simulated_;
    QMetaObject::Connection reachabilityConnection_;
    QMetaObject::Connection mediumConnection_;
    std::atomic<bool> running_{false};
    std::atomic<ConnectionKind> lastKind_{ConnectionKind::none};
};

} // namespace platform
