/*
 * Tests the shared notification service: authorization from the environment setting or from a
 * decision made in code, delivery at the scheduled time to a handler and a delivered list,
 * replacement by identifier, refusal without permission, and forwarding to a desktop notification
 * server over D-Bus. The service is a singleton, so the fixture clears the setting and resets it
 * around each test. Every answer arrives asynchronously, and tests wait for it by turning the main
 * loop with runMainLoopUntil.
 */
#include "Platform/Notifications/NotificationService.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using platform::LocalNotification;
using platform::NotificationService;

namespace {

class NotificationServiceTest : public ::testing::Test {
protected:
    // Cleared before as well as after, so a value left in the environment or in the singleton
    // cannot change the outcome of the next test.
    void SetUp() override
    {
        qunsetenv("PLAYER_NOTIFICATIONS");
        NotificationService::shared().resetForTesting();
    }
    void TearDown() override
    {
        qunsetenv("PLAYER_NOTIFICATIONS");
        NotificationService::shared().resetForTesting();
    }
    testsupport::TestHome home;
};

// Every note has the same title, so tests tell notifications apart by identifier and body.
LocalNotification note(const QString& id, const QString& body = QStringLiteral("Body"))
{
    return {id, QStringLiteral("Title"), body, {}};
}

TEST_F(NotificationServiceTest, AuthorizationFollowsTheSettingUnlessDecidedInCode)
{
    struct Case {
        const char* setting; // nullptr: unset
        std::optional<bool> decided;
        bool granted;
    };
    // Unset grants access. The setting is matched without regard to surrounding spaces or case, as
    // " Denied " shows, and a decision made in code wins over the setting either way.
    const Case cases[] = {
        {nullptr, std::nullopt, true},
        {"denied", std::nullopt, false},
        {" Denied ", std::nullopt, false},
        {"granted", std::nullopt, true},
        {"denied", true, true},
        {nullptr, false, false},
    };
    auto& service = NotificationService::shared();
    int requests = 0;
    for (const auto& c : cases) {
        if (c.setting)
            qputenv("PLAYER_NOTIFICATIONS", c.setting);
        else
            qunsetenv("PLAYER_NOTIFICATIONS");
        // With std::nullopt the answer follows the setting, as the first four cases show.
        service.setAuthorization(c.decided);
        std::optional<bool> answer;
        service.requestAuthorization([&](bool granted) { answer = granted; });
        ++requests;
        // The answer never comes inside the call.
        EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.granted) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(service.isAuthorized(), c.granted);
    }
    // Every call is counted, including those answered from a decision made in code.
    EXPECT_EQ(service.authorizationRequestCount(), requests);
}

TEST_F(NotificationServiceTest, ANotificationIsShownAtItsTimeAndRecorded)
{
    auto& service = NotificationService::shared();
    std::vector<QString> handled;
    service.setDeliveryHandler([&](const LocalNotification& n) { handled.push_back(n.body); });
    std::optional<std::optional<QString>> added;
    // Set 150 ms ahead, so the add callback can be seen before the delivery.
    const auto fire = QDateTime::currentDateTimeUtc().addMSecs(150);
    service.add(note(QStringLiteral("a"), QStringLiteral("later")), fire,
                [&](const std::optional<QString>& error) { added = error; });

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return added.has_value(); }));
    // An empty inner optional means success; a string would carry an error.
    EXPECT_EQ(*added, std::nullopt);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(service.pendingIdentifiers(), std::vector<QString>{QStringLiteral("a")});

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !handled.empty(); }));
    EXPECT_GE(QDateTime::currentDateTimeUtc(), fire);
    EXPECT_EQ(handled, std::vector<QString>{QStringLiteral("later")});
    ASSERT_EQ(service.delivered().size(), 1u);
    EXPECT_EQ(service.delivered()[0].title, QStringLiteral("Title"));
    EXPECT_TRUE(service.pendingIdentifiers().empty());
}

TEST_F(NotificationServiceTest, ARequestWithTheSameIdentifierReplacesThePendingOne)
{
    auto& service = NotificationService::shared();
    const auto soon = QDateTime::currentDateTimeUtc().addMSecs(50);
    service.add(note(QStringLiteral("same"), QStringLiteral("first")), soon);
    service.add(note(QStringLiteral("same"), QStringLiteral("second")), soon);
    service.add(note(QStringLiteral("other"), QStringLiteral("third")), soon);

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return service.delivered().size() >= 2; }));
    // A marker after both deliveries: the replaced one would have come by now.
    bool marker = false;
    // Waiting 100 ms more on the main queue gives a replaced note, due at the same time, its
    // chance to show up before the bodies are counted.
    platform::DispatchQueue::main().asyncAfter(100, [&] { marker = true; });
    platform::runMainLoopUntil([&] { return marker; });
    std::vector<QString> bodies;
    for (const auto& n : service.delivered())
        bodies.push_back(n.body);
    // Sorted because the two notes share one time, and their delivery order is not fixed.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<QString>{QStringLiteral("second"), QStringLiteral("third")}));
}

TEST_F(NotificationServiceTest, WithoutPermissionNothingIsScheduled)
{
    auto& service = NotificationService::shared();
    service.setAuthorization(false);
    std::optional<std::optional<QString>> added;
    service.add(note(QStringLiteral("x")), QDateTime::currentDateTimeUtc(),
                [&](const std::optional<QString>& error) { added = error; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return added.has_value(); }));
    // The refusal comes back as an error string, not as nullopt.
    EXPECT_TRUE(added->has_value());
    EXPECT_TRUE(service.pendingIdentifiers().empty());
    EXPECT_TRUE(service.delivered().empty());
}

TEST_F(NotificationServiceTest, WithoutABusNotificationsAreRecordedAfterOneLogLine)
{
    auto& service = NotificationService::shared();
    service.setDesktopEnabled(true);
    // A socket path under the test home that nothing listens on, so connecting fails.
    service.setBusAddress(QStringLiteral("unix:path=") + home.root() + QStringLiteral("/no-bus"));
    testsupport::LogCapture log;
    service.add(note(QStringLiteral("1")), QDateTime::currentDateTimeUtc());
    service.add(note(QStringLiteral("2")), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return service.delivered().size() == 2; }));
    // Two deliveries but only one log line: the missing bus is reported once.
    EXPECT_EQ(log.count(QStringLiteral("No session bus")), 1);
}

// Stands in for the desktop's notification server on a private bus.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    std::vector<QList<QVariant>> calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != u"Notify")
            return false;
        calls.push_back(message.arguments());
        // Replies with the call count as the notification id, which is 1 for the first call.
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
};

TEST_F(NotificationServiceTest, ShownNotificationsGoToTheDesktopServerOverDBus)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess bus;
    // --print-address=1 writes the bus address to standard output, which is read below. --nofork
    // keeps the daemon as this child process, so kill() ends it.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(60000));
    QByteArray address;
    // The address may arrive over several reads; the loop stops at a newline or when a wait brings
    // no output.
    while (!address.contains('\n') && bus.waitForReadyRead(60000))
        address += bus.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty());

    FakeNotificationServer server;
    {
        QDBusConnection serverBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-server"));
        ASSERT_TRUE(serverBus.isConnected());
        ASSERT_TRUE(serverBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
        ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    platform::AppEnvironment::setAppName(QStringLiteral("Demo App"));
    auto& service = NotificationService::shared();
    service.setDesktopEnabled(true);
    service.setBusAddress(QString::fromUtf8(address));
    service.add({QStringLiteral("id"), QStringLiteral("Shop"), QStringLiteral("Your order is ready"), {}},
                QDateTime::currentDateTimeUtc());
    const bool arrived = platform::runMainLoopUntil([&] { return !server.calls.empty(); });

    QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    // Drops the connection opened under this name, so no connection to the killed daemon is left
    // over for a later test.
    QDBusConnection::disconnectFromBus(QStringLiteral("player-notifications ") + QString::fromUtf8(address));
    bus.kill();
    bus.waitForFinished(5000);
    platform::AppEnvironment::setAppName(QStringLiteral("player"));

    // Checked only after cleanup, so a failing assertion that returns early cannot leave the
    // daemon running or the app name changed.
    ASSERT_TRUE(arrived);
    ASSERT_EQ(server.calls.size(), 1u);
    const auto& args = server.calls[0];
    // These are Notify's arguments in order: application name, id to replace, icon, summary, body,
    // actions, hints, timeout. An id of 0 asks for a new notification, and -1 leaves the timeout
    // to the server.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Demo App"));
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[3].toString(), QStringLiteral("Shop"));
    EXPECT_EQ(args[4].toString(), QStringLiteral("Your order is ready"));
    EXPECT_EQ(args[7].toInt(), -1);
    EXPECT_EQ(service.delivered().size(), 1u);
}

} // namespace
