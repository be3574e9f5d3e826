#include "Delegate/AppDelegate.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/LaunchOptions.h"
#include "Platform/UI/WebView.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// While the app of that bundle and home runs, a launch is handed to it (with
// the message of `--push FILE`) and ends here; true when it was.
bool sentToRunningApp(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    platform::LaunchOptions options;
    player::AppDelegate().addLaunchOptions(options);
    if (!options.parse(arguments) || options.helpRequested())
        return false; // the application reports the error or the help
    const auto file = options.value(QStringLiteral("push"));
    // The channel's name follows the app's folders.
    QCoreApplication::setApplicationName(QStringLiteral("player"));
    if (auto bundle = options.bundlePath())
        platform::AppEnvironment::setBundlePath(*bundle);
    if (auto home = options.homePath())
        platform::AppEnvironment::setHomePath(*home);
    QString error;
    if (!file) {
        if (!platform::PushChannel::sendLaunch(&error, 2000))
            return false;
        std::fprintf(stderr, "Launch handed to the player already running on this home.\n");
        return true;
    }
    if (platform::PushChannel::sendFile(*file, &error, 2000)) {
        std::printf("Push message handed to the running app.\n");
        return true;
    }
    std::fprintf(stderr, "No running app took the push message (%s); starting the app with it.\n", qPrintable(error));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (sentToRunningApp(argc, argv))
        return 0;
    // Before the application exists: the app's links reach its web views' decisions.
    platform::WebView::registerUrlScheme("faldimore");
    return platform::Application::main(argc, argv, [] { return std::make_shared<player::AppDelegate>(); });
}
