#pragma once

#include "Platform/Foundation/Logger.h"
#include "Platform/Shell/ApplicationDelegate.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
struct LocalNotification;
}

namespace player {

// The player's side of the application: sets up the process-wide services,
// installs the root navigation stack with the launch screen, and answers the
// life-cycle and notification callbacks. Main thread.
class AppDelegate : public platform::ApplicationDelegate {
public:
    // The launch information entry that carries the push message the app was opened with.
    static const QString remoteNotificationKey;

    // --location, --location-nmea, --geocoder and --push.
    void addLaunchOptions(platform::LaunchOptions& options) override;
    bool didFinishLaunching(platform::Application& application, const platform::LaunchOptions& options) override;
    void didEnterBackground(platform::Application& application) override;
    // Saves the media cache's index and closes the push socket.
    void willTerminate(platform::Application& application) override;
    void didReceiveMemoryWarning(platform::Application& application) override;

    // The console takes entries from the level named by PLAYER_LOG_LEVEL (debug,
    // info, warning, error), info when it names none.
    virtual void setupLog();
    static platform::LogLevel consoleLogLevel();
    virtual void setupReachability();
    virtual void setupCache();

    void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString& error);
    void didReceiveRemoteNotification(const QVariantMap& payload);
    void didReceiveLocalNotification(const platform::LocalNotification& notification);
    // Actions of notifications; the identifier is not used.
    void handleAction(const QString& identifier, const platform::LocalNotification& notification,
                      const std::function<void()>& completion);
    void handleAction(const QString& identifier, const QVariantMap& remotePayload,
                      const std::function<void()>& completion);

    // The push message of --push FILE, or one given in the launch information.
    static std::optional<QVariantMap> launchPayload(const platform::LaunchOptions& options);
    // Why the command line can't start the app, before anything runs: a
    // --bundle without an app file, or a --push file that holds no push
    // message. Absent when it can; `pushed` then takes the message's bytes.
    // The file is read here only, and launchPayload takes what was read,
    // since a pipe gives its message once.
    static std::optional<QString> launchRefusal(const platform::LaunchOptions& options, QByteArray* pushed = nullptr);

private:
    // The process-wide channels keep their handlers after this delegate is
    // gone; the handlers reach it only while this is alive.
    std::shared_ptr<AppDelegate*> alive_ = std::make_shared<AppDelegate*>(this);
};

} // namespace player
