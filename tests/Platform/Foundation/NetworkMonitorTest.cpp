/*
 * Tests NetworkMonitor, the shared object that tracks the connection kind. When the kind changes,
 * it calls the reachable or unreachable handler and posts a notification. Changes are injected
 * with simulateConnectionForTesting, and they are reported only between startNotifier and
 * stopNotifier. Reports arrive through the main queue, so the tests spin the main loop. The
 * fixture resets the shared monitor after each test so that handlers and state do not leak into
 * other tests.
 */
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Reports go through the main queue: once a marker behind them has run, any
// change they were to report has been.
bool reportsHandled()
{
    bool marker = false;
    DispatchQueue::main().async([&marker] { marker = true; });
    // Returns false when runMainLoopUntil stops before the marker has been seen; callers assert on
    // this.
    return runMainLoopUntil([&] { return marker; });
}

} // namespace

namespace {
class NetworkMonitorTest : public ::testing::Test {
protected:
    void TearDown() override { NetworkMonitor::shared().resetForTesting(); }
};
} // namespace

TEST_F(NetworkMonitorTest, DescribesEachKind)
{
    EXPECT_EQ(NetworkMonitor::description(ConnectionKind::none), "No Connection");
    EXPECT_EQ(NetworkMonitor::description(ConnectionKind::wifi), "WiFi");
    EXPECT_EQ(NetworkMonitor::description(ConnectionKind::cellular), "Cellular");
    EXPECT_EQ(NetworkMonitor::description(ConnectionKind::wired), "Ethernet");
}

TEST_F(NetworkMonitorTest, HandlersFollowTheConnectionOnceTheNotifierRuns)
{
    NetworkMonitor& monitor = NetworkMonitor::shared();
    QStringList events;
    monitor.setReachableHandler([&](const NetworkMonitor& m) { events << "reachable " + m.description(); });
    // Each handler receives the monitor itself, so it reads the state after the change.
    monitor.setUnreachableHandler([&](const NetworkMonitor& m) { events << QString("unreachable %1").arg(m.isReachable()); });

    // Not started: changes are not reported, queries still answer.
    monitor.simulateConnectionForTesting(ConnectionKind::none);
    EXPECT_FALSE(monitor.isReachable());
    ASSERT_TRUE(reportsHandled());
    EXPECT_TRUE(events.isEmpty());

    if (!monitor.startNotifier())
        GTEST_SKIP() << "this machine offers no network information backend";
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(&posted, NetworkMonitor::reachabilityChangedNotification,
                                                    ObserverQueue::posting, [&](const Notification&) { ++posted; });
    // The repeated wifi is not a change, so five simulations yield four reports: wifi, none,
    // cellular and wired.
    for (ConnectionKind kind : {ConnectionKind::wifi, ConnectionKind::wifi, ConnectionKind::none, ConnectionKind::cellular,
                                ConnectionKind::wired})
        monitor.simulateConnectionForTesting(kind);
    ASSERT_TRUE(runMainLoopUntil([&] { return events.size() >= 4; }));
    // The unreachable report shows 0 because isReachable is already false when the handler runs.
    EXPECT_EQ(events, (QStringList{"reachable WiFi", "unreachable 0", "reachable Cellular", "reachable Ethernet"}));
    EXPECT_EQ(monitor.connectionKind(), ConnectionKind::wired);
    EXPECT_EQ(posted, 4);

    monitor.stopNotifier();
    // After stopNotifier a change again goes unreported, which is checked once the main queue has
    // been drained.
    monitor.simulateConnectionForTesting(ConnectionKind::none);
    ASSERT_TRUE(reportsHandled());
    EXPECT_EQ(events.size(), 4);
    EXPECT_EQ(posted, 4);
    // &posted was the owner key for the observer, so removal uses the same address.
    NotificationCenter::defaultCenter().removeObserver(&posted);
}
