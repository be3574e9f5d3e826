/*
 * Reports what kind of network connection the device has and, once the notifier runs, tells
 * handlers and observers when that kind changes. Queries first take a simulated kind. While the
 * notifier runs, they take the kind the main thread last stored. Otherwise they scan the network
 * interfaces afresh. startNotifier loads a QNetworkInformation backend and connects its
 * reachability and medium signals to update, which compares the new kind with lastKind_. On a
 * change, update calls the unreachable handler when nothing is left, or the reachable one
 * otherwise, and then posts reachabilityChangedNotification. The mutex guards the handlers and the
 * simulated kind, while running_ and lastKind_ are atomics.
 */
#include "Platform/Foundation/NetworkMonitor.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace platform {

namespace {

// An interface counts only with an address that is neither loopback nor link-local, so one holding
// only a self-assigned link-local address is skipped.
bool hasRoutableAddress(const QNetworkInterface& interface)
{
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        const QHostAddress ip = entry.ip();
        if (!ip.isLoopback() && !ip.isLinkLocal())
            return true;
    }
    return false;
}

// What the interfaces that are up say: wired before Wi-Fi before cellular.
ConnectionKind interfaceKind()
{
    // Flags are gathered over all interfaces and ranked after the loop, so order doesn't matter:
    // Wi-Fi and Ethernet both up gives wired.
    bool wifi = false, cellular = false, wired = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack) || !hasRoutableAddress(interface))
            continue;
        switch (interface.type()) {
        case QNetworkInterface::Wifi: wifi = true; break;
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee80216: cellular = true; break;
        // Every other type, unknown ones included, counts as wired.
        default: wired = true; break;
        }
    }
    if (wired)
        return ConnectionKind::wired;
    if (wifi)
        return ConnectionKind::wifi;
    if (cellular)
        return ConnectionKind::cellular;
    return ConnectionKind::none;
}

// Main thread, with a backend loaded.
ConnectionKind backendKind(const QNetworkInformation& info)
{
    switch (info.reachability()) {
    case QNetworkInformation::Reachability::Disconnected: return ConnectionKind::none;
    // The backend can't say whether there is a connection, so the interfaces decide.
    case QNetworkInformation::Reachability::Unknown: return interfaceKind();
    default: break;
    }
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular: return ConnectionKind::cellular;
    case QNetworkInformation::TransportMedium::Ethernet: return ConnectionKind::wired;
    default: break;
    }
    // Reachable but the backend can't tell the medium: the interfaces can.
    ConnectionKind kind = interfaceKind();
    // A reachable report with no usable interface still counts as wired, so a reachable report
    // never turns into none or calls the unreachable handler.
    return kind == ConnectionKind::none ? ConnectionKind::wired : kind;
}

} // namespace

const QString NetworkMonitor::reachabilityChangedNotification = QStringLiteral("NetworkReachabilityChanged");

NetworkMonitor& NetworkMonitor::shared()
{
    static NetworkMonitor monitor;
    return monitor;
}

QString NetworkMonitor::description(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::none: return QStringLiteral("No Connection");
    case ConnectionKind::wifi: return QStringLiteral("WiFi");
    case ConnectionKind::cellular: return QStringLiteral("Cellular");
    case ConnectionKind::wired: return QStringLiteral("Ethernet");
    }
    return QStringLiteral("No Connection");
}

// Cheap on any thread: it reads the simulated kind or the stored atomic and asks the backend only
// through currentKind, which the main thread calls.
ConnectionKind NetworkMonitor::connectionKind() const
{
    {
        std::lock_guard lock(mutex_);
        if (simulated_)
            return *simulated_;
    }
    // While the notifier runs, the main thread keeps the answer current.
    if (running_)
        return lastKind_;
    return interfaceKind();
}

ConnectionKind NetworkMonitor::currentKind() const
{
    {
        std::lock_guard lock(mutex_);
        if (simulated_)
            return *simulated_;
    }
    if (running_)
        if (const QNetworkInformation* info = QNetworkInformation::instance())
            return backendKind(*info);
    return interfaceKind();
}

void NetworkMonitor::setReachableHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    reachable_ = std::move(handler);
}

void NetworkMonitor::setUnreachableHandler(Handler handler)
{
    std::lock_guard lock(mutex_);
    unreachable_ = std::move(handler);
}

bool NetworkMonitor::startNotifier()
{
    // The backend and its signal connections are set up only on the main thread; any other thread
    // just gets false.
    if (!isMainThread())
        return false;
    if (running_)
        return true;
    // The default backend needs a network daemon; any backend that reports
    // reachability will do.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return false;
    // The connection handles are kept so stopNotifier can undo exactly these two connections.
    reachabilityConnection_ =
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [this] { update(); });
    mediumConnection_ = QObject::connect(info, &QNetworkInformation::transportMediumChanged, info, [this] { update(); });
    // running_ is set first so currentKind asks the backend. The answer becomes the baseline, so
    // the first signal notifies only a real change.
    running_ = true;
    lastKind_ = currentKind();
    return true;
}

void NetworkMonitor::stopNotifier()
{
    QObject::disconnect(reachabilityConnection_);
    QObject::disconnect(mediumConnection_);
    // The backend stays loaded; with running_ false, queries scan the interfaces again and update
    // ignores any late signal.
    running_ = false;
}

void NetworkMonitor::update()
{
    if (!running_)
        return;
    // Both signals lead here, so a medium signal that leaves the kind as it was does nothing; wifi
    // to cellular calls the reachable handler once.
    const ConnectionKind previous = lastKind_;
    const ConnectionKind now = currentKind();
    lastKind_ = now;
    if (now == previous)
        return;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called outside it, so a handler may replace
        // handlers without deadlocking.
        handler = now == ConnectionKind::none ? unreachable_ : reachable_;
    }
    if (handler)
        handler(*this);
    NotificationCenter::defaultCenter().post(reachabilityChangedNotification);
}

void NetworkMonitor::simulateConnectionForTesting(std::optional<ConnectionKind> kind)
{
    {
        std::lock_guard lock(mutex_);
        // Set at once so queries on any thread see the kind immediately. Each queued block sets it
        // again before update, so when several calls queue up, each update compares that call's
        // own kind with the last one.
        simulated_ = kind;
    }
    // Each report is handled in turn, as the system's would be.
    DispatchQueue::main().async([this, kind] {
        {
            std::lock_guard lock(mutex_);
            simulated_ = kind;
        }
        update();
    });
}

void NetworkMonitor::resetForTesting()
{
    stopNotifier();
    std::lock_guard lock(mutex_);
    simulated_.reset();
    reachable_ = nullptr;
    unreachable_ = nullptr;
}

} // namespace platform
