/*
 * Drives AppDelegate through platform::Application as a real launch would: each test writes an app
 * file and section titles into the TestHome data folder, configures the application with
 * command-line arguments, launches it and pumps the main loop until the log says the app loaded.
 * Process-wide services such as the push channel, notification service, engagement client and
 * collection services are reset in SetUp and TearDown so one test's state does not reach the next.
 * Pushes go in through PushChannel, alerts are read off the root controller's presented
 * controller, and EngagementClient records appear once credentials are set. One test outside the
 * fixture checks how the console log level is read from the environment.
 */
#include "Delegate/AppDelegate.h"

#include "Controllers/LauncherViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Controllers/SectionViewController.h"
#include "Generated/L10n.h"
#include "Managers/NotificationManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/SectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Services/EngagementClient.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/WebEngineLoader.h"
#include "Utils/PlovantaPath.h"
#include "support/AppWriter.h"
#include "support/LocalHttpServer.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Tests read the log through a capture, not the console.
class QuietAppDelegate : public AppDelegate {
public:
    // Only the log setup is skipped; everything else is AppDelegate's own behaviour.
    void setupLog() override {}
};

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the loaded app model so this test reads only the app.dat it writes below.
        resetLoadedModel();
        platform::PushChannel::shared().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        // Desktop delivery off, so pushes in these tests only produce in-app alerts.
        platform::NotificationService::shared().setDesktopEnabled(false);
        platform::EngagementClient::shared().resetForTesting();
        OnlineMediaManager::resetForTesting();
        CollectionServices::shared().resetForTesting();
        // Two sections, "Welcome" and "Offers".
        AppFileWriter w;
        // The titles are newline-separated, one per section in order, which is how sections get
        // the names links use.
        writeApp(w, minimalApp());
        write(QStringLiteral("app.dat"), w.data());
        write(QStringLiteral("section.title"), "Welcome\nOffers");
        // Reset after the files are written, before any launch reads them.
        SectionManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        // Lets any launch still in flight finish before the shared services are reset under it.
        platform::runMainLoopUntil([&] { return loaded(); });
        platform::PushChannel::shared().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        platform::EngagementClient::shared().resetForTesting();
        CollectionServices::shared().resetForTesting();
        // Launch sets the display name from the app file, so it is cleared for the next test.
        platform::AppEnvironment::setDisplayName(std::nullopt);
        resetLoadedModel();
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        // ASSERT_TRUE returns only from this helper, so a failed open lets the test go on without
        // the file.
        QFile file(home.dataPath() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Launches with the arguments and waits until the app has loaded.
    void launch(QStringList arguments = {})
    {
        // configure takes argv-style arguments, so the program name goes first.
        arguments.prepend(QStringLiteral("player"));
        ASSERT_TRUE(application.configure(arguments));
        ASSERT_TRUE(application.launch());
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return loaded(); }));
    }
    // Loading is detected from the log line, not from the delegate's state.
    bool loaded() const { return log.contains(QStringLiteral("App loaded correctly: ")); }
    platform::ViewController* presented() const
    {
        // The alert a push presents hangs off the root navigation controller.
        return delegate->window()->rootViewController()->presentedViewController();
    }

    TestHome home;
    LogCapture log;
    // Declared before application, which takes it, so it is built first by member order.
    std::shared_ptr<AppDelegate> delegate = std::make_shared<QuietAppDelegate>();
    platform::Application application{delegate};
};

TEST_F(AppDelegateTest, LaunchInstallsTheRootStackWithTheLaunchScreen)
{
    // Before launch the window carries the default title.
    EXPECT_EQ(application.windowTitle(), QStringLiteral("Player"));
    launch();
    // The window is named after the app once its file is read.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return application.windowTitle() == QStringLiteral("Minimal"); }));
    auto navigation = SectionManager::sharedInstance().navigationController();
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(delegate->window()->rootViewController(), navigation.get());
    // The launch screen stays at the bottom, under the start section's screen.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<LauncherViewController*>(navigation->viewControllers().front().get()), nullptr);
    // No launch message: the notification service had nothing to handle.
    platform::EngagementClient::shared().setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN"));
    EXPECT_TRUE(platform::EngagementClient::shared().records().empty());
    EXPECT_FALSE(log.contains(QStringLiteral("Deep Link:")));
}

TEST_F(AppDelegateTest, LaunchMessageOpensItsSectionAfterLoadingAndReachesTheServiceOnceConfigured)
{
    // A plain text alert plus a deep link to the "Offers" section.
    write(QStringLiteral("push.json"), R"({"aps": {"alert": "Hello"}, "wzrk_dl": "clevertap://open/Offers"})");
    launch({QStringLiteral("--push"), home.dataPath() + QStringLiteral("/push.json")});

    EXPECT_TRUE(platform::runMainLoopUntil([&] {
        auto current = SectionManager::sharedInstance().currentSection();
        return current && current->sectionName == QStringLiteral("Offers");
    }));
    // The deep link is logged split into scheme and path.
    EXPECT_TRUE(log.contains(QStringLiteral("Deep Link:\nScheme: clevertap\nPath: /Offers")));
    // No banner told the message: its text shows once the app is up, over its section.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return presented() != nullptr; }));
    auto* alert = dynamic_cast<platform::AlertController*>(presented());
    ASSERT_NE(alert, nullptr);
    // A text-only alert gets the localized notifications title.
    EXPECT_EQ(alert->alertTitle(), L10n::notifications());
    EXPECT_EQ(alert->message(), QStringLiteral("Hello"));
    // Desktop notifications now go out under the app's name.
    EXPECT_EQ(platform::AppEnvironment::displayName(), QStringLiteral("Minimal"));

    auto& client = platform::EngagementClient::shared();
    // Nothing is recorded before credentials; setting them delivers exactly one notification
    // record carrying the link.
    EXPECT_TRUE(client.records().empty());
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN"));
    ASSERT_EQ(client.records().size(), 1u);
    EXPECT_EQ(client.records()[0].kind, platform::EngagementRecord::Kind::notification);
    EXPECT_EQ(client.records()[0].properties.value(QStringLiteral("wzrk_dl")).toString(),
              QStringLiteral("clevertap://open/Offers"));
}

// A start section without a screen (a video) fails the load unless the push
// that starts the app opens a section that has one: only an app that would
// show nothing has not loaded.
TEST_F(AppDelegateTest, AStartSectionWithoutAScreenFailsTheLoadOnlyWhenTheLaunchLinkShowsNothing)
{
    AppFixture fixture = minimalApp();
    // A video section is appended as section 2 and made the start section.
    fixture.sections.records.push_back(record(VideoSectionFixture{}));
    fixture.sections.startId = 2;
    AppFileWriter w;
    writeApp(w, fixture);
    write(QStringLiteral("app.dat"), w.data());
    write(QStringLiteral("section.title"), "Welcome\nOffers\nClip");
    // Logged exactly once in every case, whether or not the link rescues the launch.
    const QString noScreen = QStringLiteral("Could not show the start section 2: sections of kind video have no screen.");
    struct Case {
        const char* name;
        const char* link; // null: no launch message
        const char* shown; // null: the load fails
    };
    const Case cases[] = {
        {"a link to a section with a screen", "clevertap://open/Welcome", "Welcome"},
        {"no launch message", nullptr, nullptr},
        {"a link to the start section itself", "clevertap://open/Clip", nullptr},
        {"a link of another scheme", "https://open/Welcome", nullptr},
        {"a link to no section", "clevertap://open/Nowhere", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh model, delegate, application and log capture so launches do not
        // share state.
        resetLoadedModel();
        LogCapture lines;
        auto caseDelegate = std::make_shared<QuietAppDelegate>();
        platform::Application app{caseDelegate};
        QStringList arguments{QStringLiteral("player")};
        if (c.link) {
            // Builds a payload holding only the link, with no alert text.
            write(QStringLiteral("push.json"), QByteArray(R"({"wzrk_dl": ")") + c.link + R"("})");
            arguments << QStringLiteral("--push") << home.dataPath() + QStringLiteral("/push.json");
        }
        ASSERT_TRUE(app.configure(arguments));
        ASSERT_TRUE(app.launch());
        // Waits for either outcome, since the failing cases never log success.
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            return lines.contains(QStringLiteral("App loaded correctly: ")) ||
                   lines.contains(QStringLiteral("Could not load the app."));
        }));
        EXPECT_EQ(lines.count(noScreen), 1);
        // A failing launch leaves no current section.
        if (!c.shown) {
            EXPECT_TRUE(lines.contains(QStringLiteral("Could not load the app.")));
            EXPECT_EQ(SectionManager::sharedInstance().currentSection(), nullptr);
            continue;
        }
        EXPECT_TRUE(platform::runMainLoopUntil([&] {
            auto current = SectionManager::sharedInstance().currentSection();
            return current && current->sectionName == QString::fromLatin1(c.shown);
        }));
        auto navigation = SectionManager::sharedInstance().navigationController();
        ASSERT_NE(navigation, nullptr);
        // The launcher plus the linked section's screen.
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_FALSE(lines.contains(QStringLiteral("Could not load the app.")));
    }
}

TEST_F(AppDelegateTest, ForegroundPushShowsAnAlertOnlyForTextsOrTitleAndBody)
{
    launch();
    struct Case {
        const char* name;
        QVariantMap payload;
        std::optional<std::pair<std::optional<QString>, std::optional<QString>>> alert;
    };
    const QVariantMap titleOnly{{QStringLiteral("title"), QStringLiteral("Sale")}};
    const QVariantMap both{{QStringLiteral("title"), QStringLiteral("Sale")},
                           {QStringLiteral("body"), QStringLiteral("Half price")}};
    // Only a string alert, or a title with a body, presents an alert; a title alone, a number, no
    // alert key and no aps present nothing and do not vibrate.
    const Case cases[] = {
        {"text", {{"aps", QVariantMap{{"alert", QStringLiteral("Doors open at 9")}}}},
         std::pair{std::optional(L10n::notifications()), std::optional(QStringLiteral("Doors open at 9"))}},
        {"title and body", {{"aps", QVariantMap{{"alert", both}}}},
         std::pair{std::optional(QStringLiteral("Sale")), std::optional(QStringLiteral("Half price"))}},
        {"title without body", {{"aps", QVariantMap{{"alert", titleOnly}}}}, std::nullopt},
        {"a number", {{"aps", QVariantMap{{"alert", 7}}}}, std::nullopt},
        {"no alert", {{"aps", QVariantMap{{"badge", 1}}}}, std::nullopt},
        {"no aps", {{"wzrk_dl", QStringLiteral("https://example.test/x")}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before each push ties vibrations to this case alone.
        const int vibrations = log.count(QStringLiteral("Vibration"));
        platform::PushChannel::shared().deliver(c.payload);
        if (!c.alert) {
            EXPECT_EQ(presented(), nullptr);
            EXPECT_EQ(log.count(QStringLiteral("Vibration")), vibrations);
            continue;
        }
        EXPECT_EQ(log.count(QStringLiteral("Vibration")), vibrations + 1);
        auto* alert = dynamic_cast<platform::AlertController*>(presented());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), c.alert->first);
        EXPECT_EQ(alert->message(), c.alert->second);
        // A single cancel-styled OK; selecting it dismisses the alert so the next case starts with
        // nothing presented.
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), QStringLiteral("OK"));
        EXPECT_EQ(alert->actions()[0]->style(), platform::AlertActionStyle::cancel);
        alert->select(alert->actions()[0]);
        EXPECT_EQ(presented(), nullptr);
    }
}

// Pushes that arrive over an open alert wait their turn, and each opens its
// section only as its own alert shows, never behind an earlier one.
TEST_F(AppDelegateTest, PushesOverAnOpenAlertShowOneAfterAnotherEachOverItsOwnSection)
{
    launch();
    const auto push = [](const QString& text, const QString& section) {
        return QVariantMap{{"aps", QVariantMap{{"alert", text}}},
                           {"wzrk_dl", QStringLiteral("clevertap://open/") + section}};
    };
    const auto current = [] {
        auto section = SectionManager::sharedInstance().currentSection();
        return section ? section->sectionName.value_or(QString()) : QString();
    };
    auto& client = platform::EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN"));
    // Counts only notification records among everything the client holds.
    const auto heard = [&] {
        const auto records = client.records();
        return std::count_if(records.begin(), records.end(), [](const auto& r) {
            return r.kind == platform::EngagementRecord::Kind::notification;
        });
    };
    auto& channel = platform::PushChannel::shared();
    // Three pushes in a row: the first presents at once, the other two wait behind it.
    channel.deliver(push(QStringLiteral("First"), QStringLiteral("Offers")));
    channel.deliver(push(QStringLiteral("Second"), QStringLiteral("Welcome")));
    channel.deliver(push(QStringLiteral("Third"), QStringLiteral("Offers")));
    // The service hears of each message as it arrives, not as its alert shows:
    // a message still waiting when the app quits is counted too.
    EXPECT_EQ(heard(), 3);
    // For each alert in turn: check its text, that nothing is stacked over it and that its section
    // became current, then dismiss it to let the next show.
    for (const char* text : {"First", "Second", "Third"}) {
        SCOPED_TRACE(text);
        auto* alert = dynamic_cast<platform::AlertController*>(presented());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), QString::fromLatin1(text));
        // Only one alert is up at a time.
        EXPECT_EQ(alert->presentedViewController(), nullptr);
        // "Second" links to Welcome, the others to Offers.
        const QString wanted = QString::fromLatin1(text) == QStringLiteral("Second") ? QStringLiteral("Welcome")
                                                                                     : QStringLiteral("Offers");
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return current() == wanted; })) << current().toStdString();
        alert->select(alert->actions()[0]);
    }
    EXPECT_EQ(presented(), nullptr);
    // One vibration per alert, counted as each showed.
    EXPECT_EQ(log.count(QStringLiteral("Vibration")), 3);
    EXPECT_EQ(heard(), 3);

    // A message without a text has no alert to wait for: its link is followed
    // at once, ahead of those waiting behind an alert.
    channel.deliver(push(QStringLiteral("Fourth"), QStringLiteral("Welcome")));
    channel.deliver(push(QStringLiteral("Fifth"), QStringLiteral("Welcome")));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return current() == QStringLiteral("Welcome"); }));
    // A badge-only push with a link is followed at once, even while "Fifth" waits.
    channel.deliver({{"aps", QVariantMap{{"badge", 1}}}, {"wzrk_dl", QStringLiteral("clevertap://open/Offers")}});
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return current() == QStringLiteral("Offers"); }));
    auto* fourth = dynamic_cast<platform::AlertController*>(presented());
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->message(), QStringLiteral("Fourth"));
    // Six records: the first three plus "Fourth", "Fifth" and the badge push.
    EXPECT_EQ(heard(), 6);
    fourth->select(fourth->actions()[0]);
    // Dismissing "Fourth" lets "Fifth" show and open Welcome again.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return current() == QStringLiteral("Welcome"); }));
}

TEST_F(AppDelegateTest, LifeCycleSavesAndClearsCaches)
{
    launch();
    // The index file is deleted before each step so its reappearance shows which step wrote it.
    const QString index = *PlovantaPath::cachePath();
    QFile::remove(index);
    application.enterBackground();
    EXPECT_TRUE(QFile::exists(index));
    QFile::remove(index);
    application.enterForeground();
    application.becomeActive();
    application.resignActive();
    EXPECT_FALSE(QFile::exists(index)); // only going to the background saves
    application.enterBackground();
    EXPECT_TRUE(QFile::exists(index));

    // One memory warning logs the cache clearing exactly once.
    application.receiveMemoryWarning();
    EXPECT_EQ(log.count(QStringLiteral("Memory Warning, clearing caches...")), 1);
}

TEST_F(AppDelegateTest, QuittingSavesTheCacheIndexAndClosesThePushSocket)
{
    launch();
    // Registering opens a local socket whose file must exist before quitting.
    platform::PushChannel::shared().registerForRemoteNotifications();
    const QString socket = platform::PushChannel::serverName();
    ASSERT_TRUE(QFileInfo::exists(socket));
    const QString index = *PlovantaPath::cachePath();
    QFile::remove(index);

    // Quitting writes the cache index, stops listening and removes the socket file.
    application.terminate();
    EXPECT_TRUE(QFile::exists(index));
    EXPECT_FALSE(platform::PushChannel::shared().isListening());
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(AppDelegateTest, OnlineCollectionsDownloadOnceLaunched)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/shop.db"), 200, "collection bytes");
    launch();
    // Atomic because the download callback may run off the main thread while the main loop polls
    // it.
    std::atomic<bool> done = false;
    std::optional<QByteArray> data;
    // Collections are fetched off the main thread.
    platform::DispatchQueue::global().async([&] {
        CollectionServices::shared().download(server.url(QStringLiteral("/shop.db")).toString(),
                                              [&](bool, std::optional<QString> file, bool) {
                                                  // A result without a file leaves data empty, so the
                                                  // comparison below fails instead of reading.
                                                  if (file)
                                                      data = platform::FileManager::defaultManager().contents(*file);
                                                  done = true;
                                                  return true;
                                              });
    });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return done.load(); }));
    EXPECT_EQ(data.value_or(QByteArray()), QByteArray("collection bytes"));
}

TEST_F(AppDelegateTest, TokensAndNotificationActions)
{
    launch();
    // Both token outcomes are reported in the log, the success without the token's value being
    // checked.
    delegate->didFailToRegisterForRemoteNotifications(QStringLiteral("no service"));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to get device token. Error: no service")));
    delegate->didRegisterForRemoteNotifications(QByteArray::fromHex("00112233"));
    EXPECT_TRUE(log.contains(QStringLiteral("New device token: ")));

    auto& client = platform::EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN"));
    const size_t before = client.records().size();
    int completions = 0;
    // A local-notification action and a remote payload action each complete once and each add one
    // record.
    delegate->handleAction(QStringLiteral("any"), platform::LocalNotification{QStringLiteral("id"), {}, {}, {}},
                           [&] { ++completions; });
    delegate->handleAction(QString(), QVariantMap{{QStringLiteral("k"), 1}}, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(client.records().size(), before + 2);
}

TEST_F(AppDelegateTest, MessagesAfterTheDelegateIsGoneReachNothing)
{
    {
        // Delegate and application are destroyed at the end of the block, once the app has loaded.
        auto gone = std::make_shared<QuietAppDelegate>();
        platform::Application other{gone};
        ASSERT_TRUE(other.configure({QStringLiteral("player")}));
        ASSERT_TRUE(other.launch());
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return loaded(); }));
    }
    // A push arriving afterwards must neither follow its link nor vibrate.
    platform::PushChannel::shared().deliver(
        {{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("Late")}}},
         {QStringLiteral("wzrk_dl"), QStringLiteral("clevertap://open/Offers")}});
    EXPECT_FALSE(log.contains(QStringLiteral("Deep Link:")));
    EXPECT_FALSE(log.contains(QStringLiteral("Vibration")));
}

TEST_F(AppDelegateTest, UserInterfaceTestsArgumentIsTakenAndLabelsThePushedScreen)
{
    const QStringList arguments{QStringLiteral("isRunningUITests")};
    // The flag is set in the process arguments as well as passed to launch; the process arguments
    // are restored right after.
    platform::ProcessInfo::processInfo().setArgumentsForTesting(QStringList{QStringLiteral("player")} + arguments);
    launch(arguments);
    platform::ProcessInfo::processInfo().setArgumentsForTesting(std::nullopt);
    auto top = SectionManager::sharedInstance().navigationController()->topViewController();
    ASSERT_NE(dynamic_cast<SectionViewController*>(top), nullptr);
    int labels = 0;
    // Exactly one subview of the top section screen carries the token label tag.
    for (const auto& view : top->view()->subviews())
        labels += view->tag() == SectionNavigationController::tokenLabelTag ? 1 : 0;
    EXPECT_EQ(labels, 1);
}

TEST_F(AppDelegateTest, MalformedLocationIsReportedAndLaunchGoesOn)
{
    // A location that is not "LAT,LON" is logged and launch goes on to install the navigation
    // stack.
    launch({QStringLiteral("--location"), QStringLiteral("north")});
    EXPECT_TRUE(log.contains(QStringLiteral("--location needs LAT,LON in degrees")));
    EXPECT_NE(SectionManager::sharedInstance().navigationController(), nullptr);
}

} // namespace

TEST(AppDelegateLogTest, ConsoleLevelComesFromTheEnvironmentAndIsInfoByDefault)
{
    const QByteArray saved = qgetenv("PLAYER_LOG_LEVEL");
    // Empty and unknown values give info; matching ignores case, as "ERROR" shows.
    const std::pair<const char*, platform::LogLevel> cases[] = {
        {"", platform::LogLevel::info},        {"debug", platform::LogLevel::debug},
        {"warning", platform::LogLevel::warning}, {"ERROR", platform::LogLevel::error},
        {"loud", platform::LogLevel::info},
    };
    for (const auto& [value, expected] : cases) {
        qputenv("PLAYER_LOG_LEVEL", value);
        EXPECT_EQ(AppDelegate::consoleLogLevel(), expected) << value;
    }
    // Unset behaves like empty.
    qunsetenv("PLAYER_LOG_LEVEL");
    EXPECT_EQ(AppDelegate::consoleLogLevel(), platform::LogLevel::info);
    // isNull tells an unset variable from an empty one, so only a value that existed is put back.
    if (!saved.isNull())
        qputenv("PLAYER_LOG_LEVEL", saved);
}

TEST_F(AppDelegateTest, ShowingTheStartSectionTheAppRedrawsNothingAndRunsNoTimerOverAQuietSecond)
{
    launch();
    // An engine started by an earlier test in this process keeps timers of its own.
    if (platform::WebEngineLoader::startedInThisProcess())
        GTEST_SKIP() << "The web engine was started earlier in this process";
    ASSERT_TRUE(application.waitUntilIdle());
    // The status bar's clock redraws when the minute turns: keep the turn out of the quiet second.
    ASSERT_TRUE(platform::runMainLoopUntil([] { return QDateTime::currentMSecsSinceEpoch() % 60000 < 57500; }));
    ASSERT_TRUE(application.waitUntilIdle());
    // Every timer that fires on the main thread, whoever owns it.
    struct TimerCounter : QObject {
        int fired = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            fired += event->type() == QEvent::Timer ? 1 : 0;
            return false;
        }
    } timers;
    QEventLoop second;
    // This timer ends the second and is itself one of the counted events.
    QTimer::singleShot(1000, &second, &QEventLoop::quit);
    const int requests = application.updateRequestCount();
    qApp->installEventFilter(&timers);
    second.exec();
    qApp->removeEventFilter(&timers);
    // No update requests during the quiet second, and only the timer that ends it fired.
    EXPECT_EQ(application.updateRequestCount(), requests);
    EXPECT_EQ(timers.fired, 1); // the one that ends the second
}
