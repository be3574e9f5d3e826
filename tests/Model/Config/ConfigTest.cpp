/*
 * Tests how Config builds its settings from up to three JSON documents: the bundle copy under the
 * test home's data folder, the remote document at the App's config URL, and the app_updated.cfg
 * document beside it, fetched when the remote one fails or has no backends block. Each test writes
 * a bundle copy and sets up the local HTTP server. It then runs prepare() on a background queue
 * while the main loop turns, and checks the result through Config's getters, the saved
 * UserDefaults, the log, and the tracking and notification singletons. These singletons live for
 * the whole process, so the fixture resets all of them before and after every test.
 */
#include "Model/Config/Config.h"

#include "Constants/Constants.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/TrackingManager.h"
#include "Model/App.h"
#include "Model/Trackers/CleverTapTracker.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Services/EngagementClient.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <atomic>
#include <gtest/gtest.h>

using namespace player;
using testsupport::LocalHttpServer;

namespace {

// Backends block with an account id, a token and autotracking, so a document that carries it
// activates the tracker; tests add it after their own keys by dropping its opening brace with
// mid(1).
const QByteArray credentials =
    R"({"backends": {"cleverTap": {"accountID": "ACC-7", "accountToken": "tok-SECRET-1", "autotracking": true}}})";

// Builds a document whose only setting is the ads flag, e.g. adsDocument(false) gives {"adConfig":
// {"adSupported": {"ios": false}}}.
QByteArray adsDocument(bool ios)
{
    return QByteArray(R"({"adConfig": {"adSupported": {"ios": )") + (ios ? "true" : "false") + "}}}";
}

class ConfigTest : public ::testing::Test {
protected:
    // Runs resetAll() first, so the fixed device id, the es_ES locale and the 2 s request timeout
    // set after it are in place for the test body.
    void SetUp() override
    {
        resetAll();
        platform::UserDefaults::standard().set(QStringLiteral("UniqueDeviceID"), QStringLiteral("1700000000000"));
        platform::Locale::setCurrentForTesting(QStringLiteral("es_ES"));
        GlobalVariablesManager::resetForTesting();
        Config::setRequestTimeoutForTesting(2.0);
    }
    void TearDown() override
    {
        // Drops the locale override before the shared reset, so the next test doesn't inherit
        // es_ES.
        platform::Locale::setCurrentForTesting(std::nullopt);
        resetAll();
    }
    // Called by both SetUp and TearDown: state that one test leaves in these shared instances,
    // such as a registered tracker, recorded engagement or a simulated offline network, would
    // otherwise carry into the next test.
    static void resetAll()
    {
        Config::resetForTesting();
        App::sharedInstance().resetForTesting();
        TrackingManager::sharedInstance().resetForTesting();
        CleverTapTracker::sharedInstance()->resetForTesting();
        platform::EngagementClient::shared().resetForTesting();
        platform::NetworkMonitor::shared().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        GlobalVariablesManager::resetForTesting();
    }

    // Writes the bundle copy that prepare() reads, creating its folder first; a failed open stops
    // only this helper, because an ASSERT returns from the function it is in.
    void writeBundleCopy(const QByteArray& content)
    {
        const QString folder = home.dataPath() + QStringLiteral("/config");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/config.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Points the App's config URL at the local server; the tests serve the fallback document,
    // app_updated.cfg, in the same /c/ folder.
    void useServer(const QString& path = QStringLiteral("/c/config.json"))
    {
        App::sharedInstance().setConfigUrlString(server.url(path).toString());
    }
    // The headers are taken by value, so adding the JSON content type leaves the caller's list
    // unchanged.
    void serveJson(const QString& path, const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        server.reply(path, 200, body, headers);
    }
    // Runs prepare() on a loader thread while the main queue turns.
    void prepare()
    {
        // The flag is shared and atomic because the block runs on another thread and can outlive
        // this frame if the wait below fails.
        auto done = std::make_shared<std::atomic<bool>>(false);
        platform::DispatchQueue::global(platform::QoS::userInteractive).async([done] {
            Config::prepare();
            *done = true;
        });
        // Turning the main loop lets work posted to the main queue run while the loader thread
        // works; the ASSERT fails the test if the loop stops waiting before the flag is set.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return done->load(); }));
    }
    // Runs what the main queue holds so far.
    static void drainMainQueue()
    {
        // The marker is queued behind every block posted earlier, so once it has run those have
        // run too; a later zero count then means nothing was posted, not that it hasn't run yet.
        auto reached = std::make_shared<std::atomic<bool>>(false);
        platform::DispatchQueue::main().async([reached] { *reached = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return reached->load(); }));
    }
    // Zero means no backend was activated by any document read so far.
    static int registeredTrackers()
    {
        return int(TrackingManager::sharedInstance().trackers().size());
    }

    // Gives each test its own data folder, so bundle copies and saved defaults start empty.
    testsupport::TestHome home;
    LocalHttpServer server;
};

// No server is set, so the bundle copy is the only source; reload() rereads the defaults from
// storage, so the checks prove the values were saved and not only held in memory. With no backends
// block, no tracker is registered.
TEST_F(ConfigTest, BundleCopyAloneIsAppliedAndSaved)
{
    writeBundleCopy(R"({"general": {"idUser": 7, "preloadOnlineResources": true},
                        "adConfig": {"adSupported": {"ios": true}, "idAd": 12}})");
    prepare();
    EXPECT_EQ(Config::idUser(), 7);
    EXPECT_TRUE(Config::preloadEnabled());
    EXPECT_TRUE(Config::hasAds());
    EXPECT_EQ(Config::idAd(), 12);
    auto& defaults = platform::UserDefaults::standard();
    defaults.reload();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("IdUserKey")), 7);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("AppPreloadEnabled")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("AppHasAdsKey")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AppIdAdKey")), 12);
    EXPECT_EQ(registeredTrackers(), 0);
}

// hasAds ends true only when the remote document allows ads and the bundle copy either allows them
// too or is absent; a bundle copy without the key, or one that doesn't parse, vetoes ads.
TEST_F(ConfigTest, BundleCopyVetoesRemoteAds)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> bundle; // absent: no bundle copy
        bool remote;
        bool expected;
    };
    const Case cases[] = {
        {"remote true, bundle false", adsDocument(false), true, false},
        {"remote false, bundle true", adsDocument(true), false, false},
        {"both true", adsDocument(true), true, true},
        {"remote true, no bundle copy", std::nullopt, true, true},
        {"remote true, bundle without the key", QByteArray("{}"), true, false},
        {"remote true, bundle unparsable", QByteArray("{ not json"), true, false},
    };
    useServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's bundle copy, so the case without one really has none.
        QFile::remove(home.dataPath() + QStringLiteral("/config/config.cfg"));
        if (c.bundle)
            writeBundleCopy(*c.bundle);
        QByteArray remote = adsDocument(c.remote);
        // Inserts the general block just after the opening brace, e.g. {"general": {"idUser":
        // 31},"adConfig": ...}, so every case also checks a setting unrelated to ads.
        remote.insert(1, R"("general": {"idUser": 31},)");
        serveJson(QStringLiteral("/c/config.json"), remote);
        // Each case starts from a fresh Config, and the timeout is set again after the reset, as
        // in SetUp.
        Config::resetForTesting();
        Config::setRequestTimeoutForTesting(2.0);
        prepare();
        EXPECT_EQ(Config::hasAds(), c.expected);
        // The rest of the remote document is applied and saved whatever the veto says.
        EXPECT_EQ(Config::idUser(), 31);
        platform::UserDefaults::standard().reload();
        EXPECT_EQ(platform::UserDefaults::standard().boolForKey(QStringLiteral("AppHasAdsKey")), c.expected);
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("IdUserKey")), 31);
    }
}

// The 404 body is HTML but is never parsed, since no JSON error is logged: the error status alone
// sends Config to app_updated.cfg. Its idUser 99 replaces the bundle's 1, and its credentials
// activate and register the tracker.
TEST_F(ConfigTest, ErrorStatusTakesTheFallbackWithItsCredentials)
{
    writeBundleCopy(R"({"general": {"idUser": 1}})");
    useServer();
    server.reply(QStringLiteral("/c/config.json"), 404, "<html><body>Not here</body></html>");
    // The body is {"general": {"idUser": 99}, followed by the credentials without their opening
    // brace, so one document carries both.
    serveJson(QStringLiteral("/c/app_updated.cfg"),
              QByteArray(R"({"general": {"idUser": 99}, )") + credentials.mid(1),
              {{"Date", "Tue, 15 Nov 1994 08:12:31 GMT"}});
    testsupport::LogCapture log;
    prepare();
    EXPECT_FALSE(log.contains(QStringLiteral("Could not read JSON.")));
    EXPECT_EQ(Config::idUser(), 99);
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("ACC-7"));
    EXPECT_EQ(Config::cleverTapAccountToken(), QStringLiteral("tok-SECRET-1"));
    EXPECT_TRUE(Config::cleverTapAutotracking());
    EXPECT_TRUE(CleverTapTracker::sharedInstance()->cleverTapId().has_value());
    EXPECT_EQ(registeredTrackers(), 1);
    // The Date header of the document that was applied becomes serverDateTime, in seconds since
    // the Unix epoch, and is logged as hour:minute day/month/year.
    EXPECT_EQ(Config::serverDateTime(), 784887151.0);
    EXPECT_TRUE(log.contains(QStringLiteral("Server date: 08:12 15/11/1994")));
}

// The held handler leaves the main request unanswered past the 0.3 s timeout, so the fallback's
// idUser 6 must win over the 5 the main document would give.
TEST_F(ConfigTest, TimedOutRequestTakesTheFallback)
{
    useServer();
    Config::setRequestTimeoutForTesting(0.3);
    server.on(QStringLiteral("/c/config.json"), server.held([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, R"({"general": {"idUser": 5}})", "application/json", {}};
    }));
    serveJson(QStringLiteral("/c/app_updated.cfg"), R"({"general": {"idUser": 6}})");
    prepare();
    // The held reply is let go only after prepare() has finished, so its late answer can't change
    // the result.
    server.release();
    EXPECT_EQ(Config::idUser(), 6);
}

TEST_F(ConfigTest, ADocumentPastItsLimitTakesTheFallback)
{
    useServer();
    // The endless body must be cut at Constants::Network::configurationMaxBytes and treated as a
    // failed request, so the fallback is fetched.
    server.serveEndless(QStringLiteral("/c/config.json"));
    serveJson(QStringLiteral("/c/app_updated.cfg"), R"({"general": {"idUser": 6}})");
    testsupport::LogCapture log;
    prepare();
    EXPECT_EQ(Config::idUser(), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("Stopped a reply larger than %1 bytes").arg(Constants::Network::configurationMaxBytes)));
}

TEST_F(ConfigTest, UnreachableServerLeavesTheBundleValues)
{
    writeBundleCopy(R"({"general": {"idUser": 3}, "adConfig": {"idAd": 4}})");
    // Takes the port of a server that is destroyed at once, so the request finds nothing listening
    // there. No body is read, so no bad JSON is logged, and the bundle values 3 and 4 stay.
    int closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    App::sharedInstance().setConfigUrlString(QStringLiteral("http://127.0.0.1:%1/c/config.json").arg(closedPort));
    testsupport::LogCapture log;
    prepare();
    EXPECT_EQ(Config::idUser(), 3);
    EXPECT_EQ(Config::idAd(), 4);
    EXPECT_FALSE(log.contains(QStringLiteral("Could not read JSON.")));
}

TEST_F(ConfigTest, NoNetworkMeansNoRequest)
{
    writeBundleCopy(R"({"general": {"idUser": 3}})");
    // While the monitor reports no connection, a non-loopback address is not requested at all, as
    // the missing remote-config log header shows.
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::none);
    App::sharedInstance().setConfigUrlString(QStringLiteral("https://config.example.test/c/config.json"));
    testsupport::LogCapture log;
    prepare();
    EXPECT_EQ(Config::idUser(), 3);
    EXPECT_FALSE(log.contains(QStringLiteral("Could not read JSON.")));
    EXPECT_FALSE(log.contains(QStringLiteral("********* Remote AppConfig")));

    // The machine itself stays reachable, for local development.
    useServer();
    // The simulated offline state is still in force here, yet the loopback server is fetched.
    serveJson(QStringLiteral("/c/config.json"), R"({"general": {"idUser": 4}})");
    prepare();
    EXPECT_EQ(Config::idUser(), 4);
}

// The setters put in 8 and 9 first. The main document has no backends, so Config also fetches
// app_updated.cfg for the credentials, and the main document's missing idUser and idAd become -1.
TEST_F(ConfigTest, DocumentWithoutBackendsTakesThemFromTheUpdatedDocument)
{
    useServer();
    Config::setIdUser(8);
    Config::setIdAd(9);
    serveJson(QStringLiteral("/c/config.json"), R"({"general": {"preloadOnlineResources": true}})");
    serveJson(QStringLiteral("/c/app_updated.cfg"), credentials);
    prepare();
    // Missing keys take their defaults, not the earlier values.
    EXPECT_EQ(Config::idUser(), -1);
    EXPECT_EQ(Config::idAd(), -1);
    EXPECT_TRUE(Config::preloadEnabled());
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("ACC-7"));
    EXPECT_TRUE(CleverTapTracker::sharedInstance()->cleverTapId().has_value());
    EXPECT_EQ(registeredTrackers(), 1);
}

// The bundle copy and the remote document both carry credentials, so activation runs twice. The
// tracker must be registered once, even though each activation adds a profile record and asks for
// permission.
TEST_F(ConfigTest, TwoCredentialedDocumentsRegisterTheTrackerOnce)
{
    writeBundleCopy(credentials);
    useServer();
    serveJson(QStringLiteral("/c/config.json"), credentials);
    prepare();
    ASSERT_EQ(registeredTrackers(), 1);
    EXPECT_EQ(TrackingManager::sharedInstance().trackers().front(), CleverTapTracker::sharedInstance());
    int profiles = 0;
    for (const auto& r : platform::EngagementClient::shared().records())
        profiles += r.kind == platform::EngagementRecord::Kind::profile ? 1 : 0;
    EXPECT_EQ(profiles, 2); // activated by each document
    // Each activation asks for notification permission.
    EXPECT_TRUE(platform::runMainLoopUntil(
        [] { return platform::NotificationService::shared().authorizationRequestCount() == 2; }));

    // With a single registration, one auto-tracked call gives one event record, not one per
    // activation.
    TrackingManager::sharedInstance().autoTrack(QStringLiteral("Open Section"), QStringLiteral("Section Name"),
                                                QStringLiteral("Home"));
    int events = 0;
    for (const auto& r : platform::EngagementClient::shared().records())
        events += r.kind == platform::EngagementRecord::Kind::event ? 1 : 0;
    EXPECT_EQ(events, 1);
}

// An account id without a token is kept and saved under AppCTPID, but activates nothing and asks
// for no permission.
TEST_F(ConfigTest, OnlyTheAccountIdIsStoredWithoutActivation)
{
    writeBundleCopy(R"({"backends": {"cleverTap": {"accountID": "ACC-ONLY"}}})");
    prepare();
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("ACC-ONLY"));
    EXPECT_EQ(Config::cleverTapAccountToken(), std::nullopt);
    EXPECT_EQ(registeredTrackers(), 0);
    // Empties the main queue first, so a permission request that had already been posted would be
    // counted before the zero check.
    drainMainQueue();
    EXPECT_EQ(platform::NotificationService::shared().authorizationRequestCount(), 0);
    platform::UserDefaults::standard().reload();
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("AppCTPID")), QStringLiteral("ACC-ONLY"));
}

// The token is kept only in memory. It stays out of the log, saving removes the AppCTPToken key an
// earlier run left, and a fresh load from the saved defaults gives back the account id but no
// token.
TEST_F(ConfigTest, TokenIsNeitherLoggedNorSaved)
{
    useServer();
    // An older run left a token on disk.
    platform::UserDefaults::standard().set(QStringLiteral("AppCTPToken"), QStringLiteral("old-token"));
    serveJson(QStringLiteral("/c/config.json"), credentials);
    testsupport::LogCapture log;
    prepare();
    EXPECT_TRUE(log.contains(QStringLiteral("********* Remote AppConfig *********\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("ACC-7")));
    EXPECT_FALSE(log.contains(QStringLiteral("tok-SECRET-1")));
    EXPECT_EQ(Config::cleverTapAccountToken(), QStringLiteral("tok-SECRET-1"));

    auto& defaults = platform::UserDefaults::standard();
    defaults.reload();
    EXPECT_FALSE(defaults.contains(QStringLiteral("AppCTPToken")));
    // A fresh Config that reads only what was saved, as on a new launch.
    Config::resetForTesting();
    Config::load();
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("ACC-7"));
    EXPECT_EQ(Config::cleverTapAccountToken(), std::nullopt);
}

TEST_F(ConfigTest, SavedCopyIsAppliedAtTheNextLoad)
{
    // First launch: nothing saved yet, and no ad id means -1.
    Config::load();
    EXPECT_EQ(Config::idAd(), -1);
    EXPECT_EQ(Config::idUser(), -1);
    EXPECT_FALSE(Config::hasAds());

    useServer();
    // The bundle copy allows ads, so the remote document's ads flag is not vetoed.
    writeBundleCopy(adsDocument(true));
    serveJson(QStringLiteral("/c/config.json"),
              R"({"general": {"idUser": 12, "preloadOnlineResources": true},
                  "adConfig": {"adSupported": {"ios": true}, "idAd": 77},
                  "backends": {"cleverTap": {"accountID": "ACC-9"}}})",
              {{"Date", "Tue, 15 Nov 1994 08:12:31 GMT"}});
    // This value is set before prepare() and appears in no document, yet it reaches the next
    // launch; saving writes every setting, not only those the document supplied.
    Config::setGoogleAnalyticsId(QStringLiteral("UA-1"));
    prepare();

    // Next launch.
    Config::resetForTesting();
    // reset, reload and load together stand in for a restart: values held in memory are dropped,
    // and only the saved defaults are read.
    platform::UserDefaults::standard().reload();
    Config::load();
    EXPECT_EQ(Config::idUser(), 12);
    EXPECT_TRUE(Config::preloadEnabled());
    EXPECT_TRUE(Config::hasAds());
    EXPECT_EQ(Config::idAd(), 77);
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("ACC-9"));
    EXPECT_EQ(Config::googleAnalyticsId(), QStringLiteral("UA-1"));
    EXPECT_EQ(Config::serverDateTime(), 784887151.0);
    // serverDate is serverDateTime turned back into a UTC QDateTime.
    EXPECT_EQ(Config::serverDate(), QDateTime::fromSecsSinceEpoch(784887151, QTimeZone::utc()));

    // An absent text is saved by removing its key.
    Config::setGoogleAnalyticsId(std::nullopt);
    Config::save();
    platform::UserDefaults::standard().reload();
    EXPECT_FALSE(platform::UserDefaults::standard().contains(QStringLiteral("AppGAIID")));
}

// The body {} parses, but a Date that is not in HTTP date form gives -1 and no serverDate, and is
// logged as a dash.
TEST_F(ConfigTest, UnreadableDateHeaderGivesMinusOne)
{
    useServer();
    serveJson(QStringLiteral("/c/config.json"), "{}", {{"Date", "15/11/1994 08:12"}});
    testsupport::LogCapture log;
    prepare();
    EXPECT_EQ(Config::serverDateTime(), -1.0);
    EXPECT_EQ(Config::serverDate(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Server date: -")));
}

// The bundle copy sets idUser 2 and a backends block with no known backend.
TEST_F(ConfigTest, UnparsableDocumentChangesAndSavesNothing)
{
    writeBundleCopy(R"({"general": {"idUser": 2}, "backends": {"other": {}}})");
    useServer();
    // A 2xx reply is the document, even when it is not JSON: no fallback.
    serveJson(QStringLiteral("/c/config.json"), "<html>maintenance</html>",
              {{"Date", "Tue, 15 Nov 1994 08:12:31 GMT"}});
    testsupport::LogCapture log;
    prepare();
    EXPECT_EQ(log.count(QStringLiteral("Could not read JSON.")), 1);
    EXPECT_EQ(Config::idUser(), 2);
    // Stays at its reset value of 0, not -1: a rejected document's Date header is not applied,
    // unlike in the unreadable-date case.
    EXPECT_EQ(Config::serverDateTime(), 0.0);
    // After a 2xx reply the fallback is never requested.
    EXPECT_EQ(server.requestCount(QStringLiteral("/c/app_updated.cfg")), 0);
}

// The main document has no backends, so the fallback is fetched. The fallback doesn't parse, so
// the account id keeps the value the setter gave, in memory and on disk, while the main document's
// values are applied and saved. Contrast this with the -1 defaults that missing keys get.
TEST_F(ConfigTest, UnparsableUpdatedDocumentStillAppliesTheMainOne)
{
    useServer();
    Config::setCleverTapAccountId(QStringLiteral("EARLIER"));
    serveJson(QStringLiteral("/c/config.json"), R"({"general": {"idUser": 44}, "adConfig": {"idAd": 45}})");
    serveJson(QStringLiteral("/c/app_updated.cfg"), "not json");
    testsupport::LogCapture log;
    prepare();
    EXPECT_TRUE(log.contains(QStringLiteral("Could not read JSON.")));
    EXPECT_EQ(Config::idUser(), 44);
    EXPECT_EQ(Config::idAd(), 45);
    EXPECT_EQ(Config::cleverTapAccountId(), QStringLiteral("EARLIER"));
    platform::UserDefaults::standard().reload();
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(QStringLiteral("IdUserKey")), 44);
    EXPECT_EQ(platform::UserDefaults::standard().string(QStringLiteral("AppCTPID")), QStringLiteral("EARLIER"));
}

// With no bundle copy, each refused address leaves idUser at -1, and none of them reaches the
// server. Plain http is refused even to localhost by name; then the server's own address is
// fetched.
TEST_F(ConfigTest, OnlyHttpsOrLoopbackAddressesAreFetched)
{
    serveJson(QStringLiteral("/c/config.json"), R"({"general": {"idUser": 5}})");
    const QString refused[] = {
        QStringLiteral("http://localhost:%1/c/config.json").arg(server.port()),
        QStringLiteral("ftp://127.0.0.1:%1/c/config.json").arg(server.port()),
        QStringLiteral("file:///etc/hosts"),
    };
    for (const auto& address : refused) {
        SCOPED_TRACE(address.toStdString());
        App::sharedInstance().setConfigUrlString(address);
        prepare();
        EXPECT_EQ(Config::idUser(), -1);
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/c/config.json")), 0);
    useServer();
    prepare();
    EXPECT_EQ(Config::idUser(), 5);
}


// Called straight from the test's main thread, prepare() logs and returns. It reads no bundle copy
// (idUser stays -1, not 9) and sends no request.
TEST_F(ConfigTest, PrepareRefusesTheMainThreadInsteadOfDeadlocking)
{
    writeBundleCopy(R"({"general": {"idUser": 9}})");
    useServer();
    serveJson(QStringLiteral("/c/config.json"), R"({"general": {"idUser": 10}})");
    testsupport::LogCapture log;
    Config::prepare();
    EXPECT_TRUE(log.contains(QStringLiteral("can't be prepared on the main thread")));
    EXPECT_EQ(Config::idUser(), -1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/c/config.json")), 0);
}

} // namespace
