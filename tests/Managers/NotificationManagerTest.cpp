/*
 * Tests NotificationManager across several areas. It covers decoding its block from the app file
 * and the permission request and push registration that follow, turning the device token into text
 * and uploading it, and storing the messaging token. It also covers reading deep links from push
 * payloads and opening sections, passing notifications to the engagement client, and building the
 * alert for a push received while running. The fixture writes the section title and id files,
 * resets every singleton involved, and installs a section opener that records each opened section
 * id and whether it ran on the main thread. TokenUploadTest adds a local HTTP server with a status
 * the test can change, plus an app id.
 */
#include "Managers/NotificationManager.h"

#include "Constants/Constants.h"
#include "Generated/L10n.h"
#include "Managers/BarManager.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Services/EngagementClient.h"
#include "Utils/BinaryReader.h"
#include "Utils/FaldimoreWebServices.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/NotificationWriter.h"
#include "support/SectionWriter.h"
#include "support/TestHome.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
namespace Keys = player::Constants::UserDefaults;

namespace {

class NotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One line per section. Links are matched against the titles written here, so a link to
        // "home", the id, opens nothing in LinksThatOpenNothing.
        for (auto [name, bytes] : {std::pair{"section.title", "Home\nOffers\n"}, {"section.id", "home\noffers\n"}}) {
            QFile file(home.dataPath() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        reset();
        // Records what a link opens instead of showing it. openedOnMainThread becomes false as
        // soon as any open runs off the main thread.
        manager().setSectionOpener([this](const std::shared_ptr<Section>& section) {
            opened.push_back(section->sectionId);
            openedOnMainThread = openedOnMainThread && platform::isMainThread();
        });
    }
    void TearDown() override { reset(); }

    // Resets every singleton, the process arguments and the registration URL. It runs in SetUp, in
    // TearDown and before each table case, so no case sees another's state.
    static void reset()
    {
        manager().resetForTesting();
        SectionManager::sharedInstance().resetForTesting();
        BarManager::sharedInstance().resetForTesting();
        App::sharedInstance().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        platform::PushChannel::shared().resetForTesting();
        platform::EngagementClient::shared().resetForTesting();
        platform::ProcessInfo::processInfo().setArgumentsForTesting(std::nullopt);
        FaldimoreWebServices::setRegistrationURL(std::nullopt);
    }
    static NotificationManager& manager() { return NotificationManager::sharedInstance(); }

    // The section table with "Home" (0) and "Offers" (1).
    static void decodeSections()
    {
        AppFileWriter w;
        // Goes through SectionManager's own decode on the written bytes, the same path used when
        // the app file is loaded.
        writeSectionTable(w, {0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(SectionManager::sharedInstance().decode(reader));
    }

    // Runs everything queued on the main queue so far.
    static void drainMainQueue()
    {
        // The marker is queued behind everything already on the main queue. ASSERT_TRUE here fails
        // only this helper, not the test.
        bool done = false;
        platform::DispatchQueue::main().async([&] { done = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return done; }));
    }

    // A payload carrying only the link, under the key the manager reads deep links from.
    static QVariantMap push(const QVariant& link) { return {{QStringLiteral("wzrk_dl"), link}}; }

    TestHome home;
    std::vector<int> opened;
    bool openedOnMainThread = true;
};

// ---- the notification block and permission ----

TEST_F(NotificationManagerTest, TheBlockIsReadAndAsksForNotifications)
{
    struct Case {
        const char* name;
        std::optional<QString> first;
        std::optional<QString> second;
        bool uiTests;
        // Expected size of the written block. The requests field is the expected count of both
        // authorization requests and push registrations.
        qint64 bytes;
        bool enabled;
        int requests;
    };
    // Counts go one base request, plus one when the block is present, plus one under UI tests: 1,
    // 2, 2, 2 and 3. The block is 1 byte when absent, 5 bytes with both values and 4 bytes without
    // the second.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, false, 1, false, 1},
        {"absent, UI tests", std::nullopt, std::nullopt, true, 1, false, 2},
        {"present", QStringLiteral("on"), QStringLiteral("x"), false, 5, true, 2},
        {"present, second absent", QStringLiteral("on"), std::nullopt, false, 4, true, 2},
        {"present, UI tests", QStringLiteral("on"), QStringLiteral("x"), true, 5, true, 3},
    };
    for (const auto& c : cases) {
        reset();
        // The UI-test switch is read from the process arguments.
        if (c.uiTests)
            platform::ProcessInfo::processInfo().setArgumentsForTesting(
                QStringList{QStringLiteral("player"), QStringLiteral("isRunningUITests")});
        AppFileWriter w;
        writeNotificationBlock(w, c.first, c.second);
        EXPECT_EQ(w.size(), c.bytes) << c.name;
        // An extra byte after the block. The offset check below then shows decode stops at the
        // block's end.
        w.u8(0xEE);
        BinaryReader reader(w.data());
        EXPECT_TRUE(manager().decode(reader)) << c.name;
        EXPECT_EQ(reader.currentOffset(), c.bytes) << c.name;
        EXPECT_EQ(manager().notificationsEnabled(), c.enabled) << c.name;
        // Only queued: nothing is asked on the loading thread.
        EXPECT_EQ(platform::NotificationService::shared().authorizationRequestCount(), 0) << c.name;
        drainMainQueue();
        EXPECT_EQ(platform::NotificationService::shared().authorizationRequestCount(), c.requests) << c.name;
        // Registration happens once per authorization request in every case.
        EXPECT_EQ(platform::PushChannel::shared().registrationCount(), c.requests) << c.name;
    }
}

TEST_F(NotificationManagerTest, TheAnswerIsLoggedAndRegistrationHappensEitherWay)
{
    // Registration must follow whether or not the user grants permission.
    for (bool granted : {true, false}) {
        reset();
        platform::NotificationService::shared().setAuthorization(granted);
        LogCapture log;
        manager().registerNotifications();
        // Waits for either answer line, since both start with this text.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Notification authorization")); }));
        EXPECT_EQ(log.contains(QStringLiteral("Notification authorization granted.")), granted);
        EXPECT_EQ(log.contains(QStringLiteral("Notification authorization NOT granted.")), !granted);
        EXPECT_EQ(platform::PushChannel::shared().registrationCount(), 1);
    }
}

// ---- the device token ----

TEST_F(NotificationManagerTest, EveryByteOfTheTokenGivesTwoLowerCaseDigits)
{
    // Each byte becomes two lower-case hex digits with leading zeros kept: 00, 0f and ab give
    // "000fab". 32 bytes give 64 characters, and no bytes give an empty string.
    EXPECT_EQ(NotificationManager::tokenText(QByteArray::fromHex("000fab")), QStringLiteral("000fab"));
    EXPECT_EQ(NotificationManager::tokenText(QByteArray(32, '\xff')).size(), 64);
    EXPECT_EQ(NotificationManager::tokenText({}), QString());
}

class TokenUploadTest : public NotificationManagerTest {
protected:
    void SetUp() override
    {
        NotificationManagerTest::SetUp();
        // The handler reads status on every request, so a case can switch the server to failing
        // mid-test.
        server.on("/api/registrations", [this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{status.load(), {}, "text/plain", {}};
        });
        FaldimoreWebServices::setRegistrationURL(server.url("/api/registrations").toString());
        // Uploads need an app id; without one the token only reaches the engagement client.
        App::sharedInstance().setAppId(QStringLiteral("4711"));
    }

    // Hands the token over; when an upload is expected, waits for its success line.
    void deliver(const QByteArray& token, LogCapture& log, bool upload = true)
    {
        const QString sent = QStringLiteral("Device token sent to Faldimore: ");
        // Counts success lines first, so a repeat upload that logs the same text is still detected
        // by the count rising.
        const int before = log.count(sent);
        manager().registerDeviceToken(token);
        if (upload)
            ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.count(sent) > before; }));
        else
            drainMainQueue();
    }

    static std::optional<QString> storedToken() { return platform::UserDefaults::standard().string(Keys::deviceToken); }
    static bool registered() { return platform::UserDefaults::standard().boolForKey(Keys::registeredForRemoteNotifications); }

    LocalHttpServer server;
    std::atomic<int> status{200};
    // Two 32-byte tokens that differ from the first byte. The log shows only their first eight hex
    // digits plus an ellipsis.
    const QByteArray first = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const QByteArray second = QByteArray::fromHex("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
};

TEST_F(TokenUploadTest, ANewTokenIsUploadedOnceAndRemembered)
{
    LogCapture log;
    deliver(first, log);
    ASSERT_EQ(server.requestCount("/api/registrations"), 1);
    // The form field "data" carries registrationText built from the app id and the token text.
    EXPECT_EQ(server.requests("/api/registrations")[0].form.value("data"),
              FaldimoreWebServices::registrationText("4711", NotificationManager::tokenText(first)));
    EXPECT_EQ(storedToken(), NotificationManager::tokenText(first));
    EXPECT_TRUE(registered());
    EXPECT_TRUE(log.contains(QStringLiteral("New device token: 00112233…")));
    // "-" because nothing was stored before the first delivery.
    EXPECT_TRUE(log.contains(QStringLiteral("Stored device token: -")));
    EXPECT_TRUE(log.contains(QStringLiteral("Device token sent to Faldimore: 00112233…")));

    // The same token again: both lines, no upload.
    deliver(first, log, false);
    EXPECT_EQ(server.requestCount("/api/registrations"), 1);
    // The repeat still logs the new token and now shows the stored prefix, but sends nothing.
    EXPECT_EQ(log.count(QStringLiteral("New device token: ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Stored device token: 00112233…")), 1);

    // Another token replaces it.
    deliver(second, log);
    EXPECT_EQ(server.requestCount("/api/registrations"), 2);
    EXPECT_EQ(storedToken(), NotificationManager::tokenText(second));

    // The whole token never reaches the log.
    for (const auto& m : log.messages())
        EXPECT_FALSE(m.contains(QStringLiteral("0011223344")) || m.contains(QStringLiteral("ffeeddccbb"))) << m.toStdString();
}

TEST_F(TokenUploadTest, AFailedUploadStoresNothingAndTheNextDeliveryTriesAgain)
{
    struct Case {
        const char* name;
        int status;
        std::optional<QString> url; // replaces the server's address
        int posts;
        const char* error;
    };
    const Case cases[] = {
        {"status 500", 500, std::nullopt, 1, "Could not sent device token to Faldimore. Error: "},
        {"no URL", 200, QStringLiteral("http://exa mple/ bad"), 0, "Could not sent device token to Faldimore. Error: -"},
    };
    for (const auto& c : cases) {
        // Seeds a stored token and the registered flag, so the test can show a failure leaves both
        // untouched.
        platform::UserDefaults::standard().set(Keys::deviceToken, NotificationManager::tokenText(second));
        platform::UserDefaults::standard().set(Keys::registeredForRemoteNotifications, true);
        status = c.status;
        if (c.url)
            FaldimoreWebServices::setRegistrationURL(c.url);
        const int before = server.requestCount("/api/registrations");
        LogCapture log;
        manager().registerDeviceToken(first);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Could not sent")); }))
            << c.name;
        EXPECT_TRUE(log.contains(QLatin1String(c.error))) << c.name;
        // Compares with the count before this case, since the server keeps counting across cases.
        EXPECT_EQ(server.requestCount("/api/registrations") - before, c.posts) << c.name;
        EXPECT_EQ(storedToken(), NotificationManager::tokenText(second)) << c.name;
        EXPECT_TRUE(registered()) << c.name;
    }
    // With the server back, the same token goes up.
    FaldimoreWebServices::setRegistrationURL(server.url("/api/registrations").toString());
    status = 200;
    LogCapture log;
    deliver(first, log);
    EXPECT_EQ(storedToken(), NotificationManager::tokenText(first));
}

TEST_F(TokenUploadTest, WithoutAnAppIdTheTokenOnlyReachesTheEngagementService)
{
    // Without an app id the upload is skipped entirely: no request, no token log line, and one
    // pushToken record.
    App::sharedInstance().setAppId(std::nullopt);
    auto& client = platform::EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    LogCapture log;
    manager().registerDeviceToken(first);
    drainMainQueue();
    EXPECT_EQ(server.requestCount("/api/registrations"), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("device token")));
    ASSERT_EQ(client.records().size(), 1u);
    EXPECT_EQ(client.records()[0].kind, platform::EngagementRecord::Kind::pushToken);
}

TEST_F(NotificationManagerTest, AMessagingTokenIsStoredWhenItChanges)
{
    LogCapture log;
    // A messaging token is stored only when it differs from the stored one. The log shows "-" for
    // the first call and a six-character prefix for the other two.
    manager().storeFCMToken(QStringLiteral("fcm-token-one"));
    EXPECT_EQ(platform::UserDefaults::standard().string(Keys::fcmToken), QStringLiteral("fcm-token-one"));
    manager().storeFCMToken(QStringLiteral("fcm-token-one"));
    manager().storeFCMToken(QStringLiteral("fcm-token-two"));
    EXPECT_EQ(platform::UserDefaults::standard().string(Keys::fcmToken), QStringLiteral("fcm-token-two"));
    EXPECT_EQ(log.count(QStringLiteral("Stored device token: -")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Stored device token: fcm-to…")), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("fcm-token-one")));
}

// ---- push messages and deep links ----

TEST_F(NotificationManagerTest, DeepLinksAreReadFromThePayload)
{
    struct Case {
        QVariant value;
        bool link;
        std::optional<QString> scheme = {};
        std::optional<QString> section = {};
        std::optional<QString> query = {};
    };
    // The section is the last non-empty path part, percent-decoded. A lone "/" is kept as the
    // section, a link without a path has none, and a bare word counts as a section with no scheme.
    // A space in the link, an empty string, a number or a null value gives no link.
    const Case cases[] = {
        {"clevertap://open/Offers?from=push", true, "clevertap", "Offers", "from=push"},
        {"clevertap://open/menu/Offers/", true, "clevertap", "Offers", std::nullopt},
        {"clevertap://open/My%20Offers", true, "clevertap", "My Offers", std::nullopt},
        {"https://example.org/Home", true, "https", "Home", std::nullopt},
        {"clevertap://open", true, "clevertap", std::nullopt, std::nullopt},
        {"clevertap://open/", true, "clevertap", "/", std::nullopt},
        {"Offers", true, std::nullopt, "Offers", std::nullopt},
        {"clevertap://open/with space", false},
        {"", false},
        {42, false},
        {QVariant(), false},
    };
    for (const auto& c : cases) {
        const auto link = NotificationManager::deepLink(push(c.value));
        ASSERT_EQ(link.has_value(), c.link) << c.value.toString().toStdString();
        if (!link)
            continue;
        EXPECT_EQ(link->scheme, c.scheme) << c.value.toString().toStdString();
        EXPECT_EQ(link->sectionName, c.section) << c.value.toString().toStdString();
        EXPECT_EQ(link->query, c.query) << c.value.toString().toStdString();
    }
    // An empty payload has no link key and gives no link.
    EXPECT_FALSE(NotificationManager::deepLink({}).has_value());
}

TEST_F(NotificationManagerTest, AfterLoadingALinkOpensItsSectionAtOnce)
{
    decodeSections();
    App::sharedInstance().setIsDecoded(true);
    LogCapture log;
    NotificationManager::handleRemoteNotification(push("clevertap://open/Offers?from=push"));
    EXPECT_EQ(opened, std::vector<int>{1});
    // Scheme, path and query are logged one per line.
    EXPECT_TRUE(log.contains(QStringLiteral("Deep Link:\nScheme: clevertap\nPath: /Offers\nQuery: from=push")));

    NotificationManager::handleRemoteNotification(push("clevertap://open/Home"));
    EXPECT_EQ(opened, (std::vector<int>{1, 0}));
    // A missing query is logged as "-".
    EXPECT_TRUE(log.contains(QStringLiteral("Path: /Home\nQuery: -")));
}

TEST_F(NotificationManagerTest, LinksThatOpenNothing)
{
    decodeSections();
    App::sharedInstance().setIsDecoded(true);
    struct Case {
        QVariant link;
        const char* errorLine; // nullptr: no line at all
    };
    // An https link naming an existing section opens nothing and logs nothing above debug. An
    // unknown section, no section, or the lower-case id each log one error line.
    const Case cases[] = {
        {"https://example.org/Offers", nullptr},
        {"clevertap://open/Nowhere", "Could not open deep link. Section: Nowhere"},
        {"https://example.org/Nowhere", "Could not open deep link. Section: Nowhere"},
        {"clevertap://open", "Could not open deep link. Section: -"},
        {"clevertap://open/home", "Could not open deep link. Section: home"},
        {42, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        NotificationManager::handleRemoteNotification(push(c.link));
        QStringList lines;
        // Debug lines are dropped, so only the error line is compared.
        for (const auto& e : log.entries())
            if (e.level != platform::LogLevel::debug)
                lines << e.message;
        if (c.errorLine)
            EXPECT_EQ(lines, QStringList{QLatin1String(c.errorLine)}) << c.link.toString().toStdString();
        else
            EXPECT_TRUE(lines.isEmpty()) << c.link.toString().toStdString();
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(NotificationManagerTest, ALinkThatLaunchesTheAppOpensItsSectionOnceLoadingHasFinished)
{
    LogCapture log;
    // Before anything is decoded, as the launch payload comes.
    NotificationManager::handleRemoteNotification(push("clevertap://open/Offers"));
    // Before decoding, links are kept instead of followed, and even an unknown section reports
    // nothing yet.
    NotificationManager::handleRemoteNotification(push("clevertap://open/Nowhere"));
    EXPECT_FALSE(log.contains(QStringLiteral("Could not open")));
    decodeSections();
    // Section data alone does not open the kept links; they wait for the decoded flag.
    drainMainQueue();
    EXPECT_TRUE(opened.empty());

    // Loading ends on the loader's thread.
    QThread* loader = QThread::create([] { App::sharedInstance().setIsDecoded(true); });
    loader->start();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !opened.empty(); }));
    loader->wait();
    delete loader;
    drainMainQueue();
    EXPECT_EQ(opened, std::vector<int>{1});
    EXPECT_TRUE(openedOnMainThread);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not open deep link. Section: Nowhere")));

    // Links are followed once: a later post opens nothing more.
    App::sharedInstance().setIsDecoded(true);
    drainMainQueue();
    EXPECT_EQ(opened, std::vector<int>{1});
}

TEST_F(NotificationManagerTest, NotificationsReachTheEngagementService)
{
    auto& client = platform::EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    // A remote and a local notification each add one engagement record.
    NotificationManager::handleRemoteNotification({{QStringLiteral("aps"), QVariantMap{{"alert", "Hi"}}}});
    NotificationManager::handleLocalNotification({QStringLiteral("Shop"), QStringLiteral("Shop"), QStringLiteral("Ready"), {}});
    const auto records = client.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, platform::EngagementRecord::Kind::notification);
    EXPECT_TRUE(records[0].properties.contains(QStringLiteral("aps")));
    // The local notification's third field reaches the record as its body property.
    EXPECT_EQ(records[1].properties.value(QStringLiteral("body")).toString(), QStringLiteral("Ready"));
}

TEST_F(NotificationManagerTest, TheAlertOfAPushWhileRunning)
{
    struct Case {
        const char* name;
        QVariantMap payload;
        std::optional<PushAlert> alert;
    };
    // A text alert gets the localized notifications title. A dictionary needs both title and body
    // as text, or no alert is made. A number gives an empty alert rather than none. A missing
    // alert, an aps that is not a dictionary, or no aps at all gives none.
    const Case cases[] = {
        {"text", {{"aps", QVariantMap{{"alert", "Sale today"}}}}, PushAlert{L10n::notifications(), "Sale today"}},
        {"title and body", {{"aps", QVariantMap{{"alert", QVariantMap{{"title", "T"}, {"body", "B"}}}}}}, PushAlert{"T", "B"}},
        {"title alone", {{"aps", QVariantMap{{"alert", QVariantMap{{"title", "T"}}}}}}, std::nullopt},
        {"body not text", {{"aps", QVariantMap{{"alert", QVariantMap{{"title", "T"}, {"body", 3}}}}}}, std::nullopt},
        {"a number", {{"aps", QVariantMap{{"alert", 7}}}}, PushAlert{}},
        {"no alert", {{"aps", QVariantMap{{"badge", 1}}}}, std::nullopt},
        {"aps not a dictionary", {{"aps", "alert"}}, std::nullopt},
        {"no aps", {{"wzrk_dl", "clevertap://open/Home"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationManager::foregroundAlert(c.payload), c.alert) << c.name;
}

} // namespace
