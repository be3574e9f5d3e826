#include "Delegate/AppDelegate.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/HomeLock.h"
#include "Platform/Shell/LaunchHandOff.h"
#include "Platform/Shell/LaunchOptions.h"
#include "Platform/UI/WebView.h"

#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {

// Held while this process runs the app: no other player takes its home.
std::optional<platform::HomeLock> homeLock;

// Decides, before the application exists, whether this process runs the app;
// the exit status when it does not. A launch of the app that runs on this
// bundle and home is handed to it (with the message of `--push FILE`).
std::optional<int> handOffOrClaimHome(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    platform::LaunchOptions options;
    player::AppDelegate().addLaunchOptions(options);
    if (!options.parse(arguments) || options.helpRequested())
        return std::nullopt; // the application reports the error or the help
    QByteArray pushed;
    if (auto refusal = player::AppDelegate::launchRefusal(options, &pushed)) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        return 2;
    }
    // The application's own default, the executable's folder, is not known before it exists.
    platform::AppEnvironment::setBundlePath(
        options.bundlePath().value_or(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()));
    if (auto home = options.homePath())
        platform::AppEnvironment::setHomePath(*home);

    std::optional<QByteArray> message;
    if (options.value(QStringLiteral("push")))
        message = pushed;
    // A run without a window neither hands its launch over nor takes others'.
    const bool showsWindow = !options.offscreen() && !options.screenshotPath();
    homeLock.emplace(platform::AppEnvironment::homeFolder(), platform::AppEnvironment::bundlePath(), showsWindow);
    const auto result = platform::LaunchHandOff::claimHome(*homeLock, message);
    switch (result.outcome) {
    case platform::LaunchHandOff::Outcome::run:
        // The home is this player's all the same; later launches wait longer to learn whose it is.
        if (!homeLock->error().isEmpty())
            std::fprintf(stderr, "Could not record this player in its home: %s\n", qPrintable(homeLock->error()));
        // Whatever else listens under this home's socket name is not this app.
        platform::PushChannel::shared().setOwnsName(true);
        // A player that was killed left its media copies; a copy being read
        // stays readable through its open file.
        platform::HttpMediaSource::removeLeftCopies();
        return std::nullopt;
    case platform::LaunchHandOff::Outcome::handedOff:
        std::fprintf(message ? stdout : stderr, "%s\n", qPrintable(result.line));
        return 0;
    case platform::LaunchHandOff::Outcome::refused:
    case platform::LaunchHandOff::Outcome::unconfirmed:
        std::fprintf(stderr, "%s\n", qPrintable(result.line));
        return 1;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application::failWritesPastFileSizeLimit();
    if (auto status = handOffOrClaimHome(argc, argv))
        return *status;
    // Before the application exists: the app's links reach its web views' decisions.
    platform::WebView::registerUrlScheme("faldimore");
    return platform::Application::main(argc, argv, [] { return std::make_shared<player::AppDelegate>(); });
}
