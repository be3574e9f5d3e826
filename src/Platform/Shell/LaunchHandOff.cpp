#include "Platform/Shell/LaunchHandOff.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Notifications/PushChannel.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace platform {

const QString LaunchHandOff::launchHandedOff = QStringLiteral("Launch handed to the player already running on this home.");
const QString LaunchHandOff::messageHandedOff = QStringLiteral("Push message handed to the running app.");

LaunchHandOff::Result LaunchHandOff::claimHome(HomeLock& lock, const std::optional<QByteArray>& message,
                                               bool mayHandOff, int timeoutMs)
{
    const QString home = AppEnvironment::homeFolder();
    const QString bundle = AppEnvironment::bundlePath();
    const QDeadlineTimer deadline(timeoutMs);
    QString lastError;
    for (;;) {
        switch (lock.tryLock()) {
        case HomeLock::State::locked:
            return {};
        case HomeLock::State::failed:
            return {Outcome::refused, QStringLiteral("Could not take the home %1: %2").arg(home, lock.error())};
        case HomeLock::State::held:
            break;
        }
        const QString holder = lock.holderBundle();
        if (!holder.isEmpty() && !HomeLock::sameFolder(holder, bundle))
            return {Outcome::refused, QStringLiteral("The home %1 is in use by the app of the bundle %2; give this app "
                                                     "a home of its own with --home.")
                                          .arg(home, holder)};
        if (!holder.isEmpty() && !mayHandOff)
            return {Outcome::refused, QStringLiteral("The home %1 is in use by a running player; an offscreen run or a "
                                                     "screenshot needs a home of its own.")
                                          .arg(home)};
        // The holder may have taken the home a moment ago and not listen yet:
        // that fails at once and is tried again. A launch it did take is
        // waited for to the end, never sent twice, however slow its answer.
        if (!holder.isEmpty()) {
            const int wait = std::max(1, int(deadline.remainingTime()));
            const bool sent = message ? PushChannel::send(*message, &lastError, wait)
                                      : PushChannel::sendLaunch(&lastError, wait);
            if (sent)
                return {Outcome::handedOff, message ? messageHandedOff : launchHandedOff};
        }
        if (deadline.hasExpired()) {
            if (holder.isEmpty())
                return {Outcome::refused, QStringLiteral("The home %1 is in use by a player that does not say which "
                                                         "app it runs.")
                                              .arg(home)};
            return {Outcome::refused,
                    QStringLiteral("The player running on the home %1 did not take the launch: %2").arg(home, lastError)};
        }
        QThread::msleep(50);
    }
}

} // namespace platform
