/*
 * Starts the player app and routes its system events. Before launch, launchRefusal checks the
 * bundle's app file and any --push file and keeps the parsed message for launchPayload.
 * didFinishLaunching sets up logging, reachability, the HTTP cache and location sources, and
 * installs the shared handlers. Push, token and local-notification handlers reach the delegate
 * only through a weak pointer to alive_. A launch message's alert waits for the app-decoded
 * notification. Later callbacks save media state, clear caches and hand notifications to
 * NotificationManager or EngagementClient.
 */
#include "Delegate/AppDelegate.h"

#include "Controllers/SectionNavigationController.h"
#include "Controllers/WebPageUIDelegate.h"
#include "Constants/Constants.h"
#include "Generated/StoryboardScene.h"
#include "Managers/ActionManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Managers/NotificationManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Services/EngagementClient.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/LaunchOptions.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Haptics.h"

#include <QDir>
#include <QFileInfo>

namespace player {

namespace {

// The shared HTTP cache's limits, passed to configureSharedCache in setupCache.
constexpr qint64 urlCacheMemoryBytes = 268'435'456; // 256 MiB
constexpr qint64 urlCacheDiskBytes = 1'073'741'824; // 1 GiB

const QString pushOption = QStringLiteral("push");
const QStringList locationOptions = {QStringLiteral("location"), QStringLiteral("location-nmea"),
                                     QStringLiteral("geocoder")};

// A single OK button with the cancel style, which only dismisses the alert.
std::shared_ptr<platform::AlertController> makePushAlert(const PushAlert& alert)
{
    auto controller = platform::AlertController::make(alert.title, alert.message, platform::AlertControllerStyle::alert);
    controller->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
    return controller;
}

} // namespace

const QString AppDelegate::remoteNotificationKey = QStringLiteral("remoteNotification");

// The three location options are the ones didFinishLaunching forwards to LocationSources; push is
// read by launchRefusal and launchPayload.
void AppDelegate::addLaunchOptions(platform::LaunchOptions& options)
{
    options.addOption(QStringLiteral("location"), QStringLiteral("A fixed device position, in degrees."),
                      QStringLiteral("LAT,LON"));
    options.addOption(QStringLiteral("location-nmea"), QStringLiteral("Replays the positions of an NMEA file."),
                      QStringLiteral("FILE"));
    options.addOption(QStringLiteral("geocoder"), QStringLiteral("The reverse-geocoding service's address."),
                      QStringLiteral("URL"));
    options.addOption(pushOption,
                      QStringLiteral("A push message (a JSON object): handed to the running app of this bundle "
                                     "and home, or else the app starts as if opened from it."),
                      QStringLiteral("FILE"));
    options.addArgument(SectionNavigationController::uiTestsArgument);
}

namespace {
// The --push message as launchRefusal read it.
std::optional<QVariantMap> checkedPush;
} // namespace

// A --push option wins over the launch info's remoteNotification entry. The copy launchRefusal
// parsed is reused; otherwise the file is read again. If that read fails, none is returned and the
// launch info is not consulted.
std::optional<QVariantMap> AppDelegate::launchPayload(const platform::LaunchOptions& options)
{
    if (auto file = options.value(pushOption)) {
        if (checkedPush)
            return checkedPush;
        QString error;
        if (auto payload = platform::PushChannel::readPayloadFile(*file, &error))
            return payload;
        LOG_ERROR(QStringLiteral("Could not read the push message: ") + error);
        return std::nullopt;
    }
    const QVariant given = options.launchInfo().value(remoteNotificationKey);
    if (given.typeId() == QMetaType::QVariantMap)
        return given.toMap();
    return std::nullopt;
}

// Gives the reason the launch is refused, or none. The bundle is checked before the push file. On
// success the parsed message is kept in checkedPush, and its raw bytes go to pushed when it is
// non-null.
std::optional<QString> AppDelegate::launchRefusal(const platform::LaunchOptions& options, QByteArray* pushed)
{
    // Only a folder named on the command line: a bundle built without its app
    // file still shows the launch screen's failure.
    if (auto bundle = options.bundlePath()) {
        const QString file = QDir(*bundle).absoluteFilePath(QStringLiteral("PlovantaData/app.dat"));
        if (!QFileInfo(file).isFile())
            return QStringLiteral("No app file in the bundle: ") + QDir::cleanPath(file);
    }
    if (auto file = options.value(pushOption)) {
        QString error;
        auto payload = platform::PushChannel::readPayloadFile(*file, &error, pushed);
        if (!payload)
            return QStringLiteral("Could not read the push message: ") + error;
        checkedPush = payload;
    }
    return std::nullopt;
}

bool AppDelegate::didFinishLaunching(platform::Application&, const platform::LaunchOptions& options)
{
    setupLog();
    setupReachability();
    setupCache();

    // Example: --location 48.1,11.5 becomes the pair "--location", "48.1,11.5"; options not given
    // are skipped.
    QStringList locationArguments;
    for (const QString& name : locationOptions)
        if (auto value = options.value(name))
            locationArguments << QStringLiteral("--") + name << *value;
    if (auto error = platform::LocationSources::configure(locationArguments))
        LOG_ERROR(*error);

    // Whatever screen shows a page, the app answers what it asks of the user.
    platform::WebView::setDefaultUIDelegate(&WebPageUIDelegate::sharedInstance());
    // Deep links of push messages open sections on the root stack.
    NotificationManager::sharedInstance().setSectionOpener(
        [](const std::shared_ptr<Section>& section) { SectionManager::sharedInstance().openSection(section); });
    // Beacon triggers run their scripts through the action dispatcher.
    ExternalTriggerManager::sharedInstance().setScriptRunner(
        [](const QString& script) { ActionManager::sharedInstance().handleSource(script); });
    // The handlers sit on shared singletons that can outlast this delegate; once alive_ is gone,
    // lock fails and each event is dropped.
    const std::weak_ptr<AppDelegate*> self = alive_;
    auto& push = platform::PushChannel::shared();
    push.setTokenHandler([self](const QByteArray& token) {
        if (auto delegate = self.lock())
            (*delegate)->didRegisterForRemoteNotifications(token);
    });
    push.setPayloadHandler([self](const QVariantMap& payload) {
        if (auto delegate = self.lock())
            (*delegate)->didReceiveRemoteNotification(payload);
    });
    platform::NotificationService::shared().setDeliveryHandler([self](const platform::LocalNotification& notification) {
        if (auto delegate = self.lock())
            (*delegate)->didReceiveLocalNotification(notification);
    });

    // Before the app file is read: a section the message names opens once loading ends.
    std::optional<PushAlert> launchAlert;
    // An alert with neither title nor message is dropped, but the message is still handled.
    if (auto payload = launchPayload(options)) {
        NotificationManager::handleRemoteNotification(*payload);
        launchAlert = NotificationManager::foregroundAlert(*payload);
        if (launchAlert && !launchAlert->title && !launchAlert->message)
            launchAlert.reset();
    }

    // The desktop names the window and its notifications after the app once
    // the app file has told its name.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::appDecodedSuccessfully, platform::ObserverQueue::main,
        [self, launchAlert](const platform::Notification&) mutable {
            auto delegate = self.lock();
            if (!delegate)
                return;
            auto* application = platform::Application::shared();
            if (const auto name = App::sharedInstance().name(); name && !name->isEmpty()) {
                platform::AppEnvironment::setDisplayName(*name);
                if (application)
                    application->setWindowTitle(*name);
            }
            // No banner told the message that opened the app: its text shows once the app is up.
            auto* window = (*delegate)->window();
            if (launchAlert && window && window->rootViewController())
                window->rootViewController()->present(makePushAlert(*launchAlert), true);
            launchAlert.reset();
        });

    auto navigation = StoryboardScene::Main::mainNavigation();
    SectionManager::sharedInstance().setNavigationController(navigation);
    // With no window the navigation is still registered with SectionManager but shown nowhere.
    if (window())
        window()->setRootViewController(navigation);
    return true;
}

// An unset or unrecognized PLAYER_LOG_LEVEL gives info; setupLog warns about an unrecognized one.
platform::LogLevel AppDelegate::consoleLogLevel()
{
    const QString name = qEnvironmentVariable("PLAYER_LOG_LEVEL");
    return name.isEmpty() ? platform::LogLevel::info : platform::logLevelNamed(name).value_or(platform::LogLevel::info);
}

void AppDelegate::setupLog()
{
    // One console destination per process, however often the app launches.
    static const int destination = platform::Logger::shared().addConsoleDestination(consoleLogLevel());
    Q_UNUSED(destination);
    const QString name = qEnvironmentVariable("PLAYER_LOG_LEVEL");
    if (!name.isEmpty() && !platform::logLevelNamed(name))
        LOG_WARNING(QStringLiteral("PLAYER_LOG_LEVEL is not debug, info, warning or error: ") + name);
}

void AppDelegate::setupReachability()
{
    auto& monitor = platform::NetworkMonitor::shared();
    monitor.setReachableHandler([](const platform::NetworkMonitor& m) {
        LOG_DEBUG(QStringLiteral("Reachable via ") + platform::NetworkMonitor::description(m.connectionKind()));
    });
    monitor.setUnreachableHandler([](const platform::NetworkMonitor&) { LOG_DEBUG(QStringLiteral("Not reachable")); });
    // A failed start is only logged; launching goes on.
    if (!monitor.startNotifier())
        LOG_ERROR(QStringLiteral("Unable to start reachability notifier"));
}

void AppDelegate::setupCache()
{
    platform::HttpClient::configureSharedCache(urlCacheMemoryBytes, urlCacheDiskBytes);
    // Online collections download through the media cache.
    OnlineMediaManager::installCollectionDownloader();
}

// Media state is saved here as well as on termination, since a backgrounded app may be ended
// without a willTerminate call.
void AppDelegate::didEnterBackground(platform::Application&)
{
    OnlineMediaManager::sharedInstance().save();
}

void AppDelegate::willTerminate(platform::Application&)
{
    OnlineMediaManager::sharedInstance().save();
    platform::PushChannel::shared().stopListening();
}

void AppDelegate::didReceiveMemoryWarning(platform::Application&)
{
    LOG_INFO(QStringLiteral("Memory Warning, clearing caches..."));
    // Both caches are cleared; only OnlineMediaManager's saved state is kept by the background
    // handlers.
    OnlineMediaManager::sharedInstance().clearCache();
    ResourceManager::sharedInstance().clearCaches();
}

void AppDelegate::didRegisterForRemoteNotifications(const QByteArray& deviceToken)
{
    NotificationManager::sharedInstance().registerDeviceToken(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString& error)
{
    LOG_ERROR(QStringLiteral("Failed to get device token. Error: ") + error);
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap& payload)
{
    // Three cases follow: no alert text means the message is handled at once with nothing shown;
    // with no root controller it is also handled at once, after the vibration; otherwise it is
    // recorded now, and its deep link waits for the alert.
    const auto alert = NotificationManager::foregroundAlert(payload);
    auto* root = window() ? window()->rootViewController() : nullptr;
    // An alert of no known kind would be an empty box: nothing is shown for it.
    if (!alert || (!alert->title && !alert->message)) {
        NotificationManager::handleRemoteNotification(payload);
        return;
    }
    platform::SystemSound::play(platform::SystemSound::vibrate);
    if (!root) {
        NotificationManager::handleRemoteNotification(payload);
        return;
    }
    // Only the link waits: the message's section opens as its alert shows, so
    // that an alert still waiting for its turn has no section open behind an
    // earlier one; the service hears of it now, even if the app quits first.
    NotificationManager::recordRemoteNotification(payload);
    // The completion runs when the alert is shown, so its section opens then and not while the
    // alert waits behind another.
    root->present(makePushAlert(*alert), true, [payload] { NotificationManager::openDeepLink(payload); });
}

void AppDelegate::didReceiveLocalNotification(const platform::LocalNotification& notification)
{
    NotificationManager::handleLocalNotification(notification);
}

// A local notification's action goes to NotificationManager, and a remote one's to
// EngagementClient; each calls completion only when it is set.
void AppDelegate::handleAction(const QString&, const platform::LocalNotification& notification,
                               const std::function<void()>& completion)
{
    NotificationManager::handleLocalNotification(notification);
    if (completion)
        completion();
}

void AppDelegate::handleAction(const QString&, const QVariantMap& remotePayload,
                               const std::function<void()>& completion)
{
    platform::EngagementClient::shared().handleNotification(remotePayload);
    if (completion)
        completion();
}

} // namespace player
