/*
 * Takes the home for this run, or hands the launch or a push message to the player that already
 * holds it, trying again until one deadline passes. claimHome polls HomeLock::tryLock. When
 * another process holds the home, the holder's bundle and whether it shows a window decide between
 * refusing and sending through PushChannel. A holder not yet named, or a frame not yet sent, is
 * tried again after a short sleep. Taking the home returns a default Result.
 */
#include "Platform/Shell/LaunchHandOff.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Notifications/PushChannel.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace platform {

const QString LaunchHandOff::launchHandedOff = QStringLiteral("Launch handed to the player already running on this home.");
const QString LaunchHandOff::messageHandedOff = QStringLiteral("Push message handed to the running app.");

LaunchHandOff::Result LaunchHandOff::claimHome(HomeLock& lock, const std::optional<QByteArray>& message, int timeoutMs)
{
    const QString home = AppEnvironment::homeFolder();
    const QString bundle = AppEnvironment::bundlePath();
    const QString what = message ? QStringLiteral("push message") : QStringLiteral("launch");
    // One deadline bounds both the polling here and every hand-off attempt made through the
    // channel.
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
        // Empty while the holder has not yet written its lines, or when they are malformed or its
        // process no longer runs; such a home is only retried.
        const QString holder = lock.holderBundle();
        if (!holder.isEmpty() && !HomeLock::sameFolder(holder, bundle))
            return {Outcome::refused, QStringLiteral("The home %1 is in use by the app of the bundle %2; give this app "
                                                     "a home of its own with --home.")
                                          .arg(home, holder)};
        // This run shows no window, so even a holder of the same app is refused rather than given
        // this run's launch.
        if (!holder.isEmpty() && !lock.showsWindow())
            return {Outcome::refused, QStringLiteral("The home %1 is in use by a running player; an offscreen run or a "
                                                     "screenshot needs a home of its own.")
                                          .arg(home)};
        if (!holder.isEmpty() && !lock.holderShowsWindow())
            return {Outcome::refused,
                    QStringLiteral("The home %1 is in use by an offscreen run or a screenshot of this app, which shows "
                                   "no window and takes no launches; launch again once it has ended.")
                        .arg(home)};
        // The holder may have taken the home a moment ago and not listen yet:
        // that fails at once and is tried again. Once the frame went out it
        // is never sent again, answered or not.
        if (!holder.isEmpty()) {
            // With a message the message itself is sent, otherwise a bare launch; lastError keeps
            // the channel's last reason for the texts below.
            const auto delivery = message ? PushChannel::handOff(*message, &lastError, deadline)
                                          : PushChannel::handOffLaunch(&lastError, deadline);
            switch (delivery) {
            case PushChannel::Delivery::delivered:
                return {Outcome::handedOff, message ? messageHandedOff : launchHandedOff};
            case PushChannel::Delivery::refused:
                return {Outcome::refused,
                        QStringLiteral("The player running on the home %1 refused the %2: %3").arg(home, what, lastError)};
            case PushChannel::Delivery::unconfirmed:
                return {Outcome::unconfirmed,
                        QStringLiteral("The %1 may not have been delivered: %2 (the player running on the home %3).")
                            .arg(what, lastError, home)};
            case PushChannel::Delivery::notSent:
                break;
            }
        }
        // Reached only when nothing went out this round, so giving up here never loses a frame
        // already sent.
        if (deadline.hasExpired()) {
            if (holder.isEmpty())
                return {Outcome::refused, QStringLiteral("The home %1 is in use by a player that does not say which "
                                                         "app it runs.")
                                              .arg(home)};
            return {Outcome::refused,
                    QStringLiteral("The player running on the home %1 did not take the %2: %3").arg(home, what, lastError)};
        }
        // Waits the time left, but at most 50 ms and at least 1 ms: with 200 ms left it sleeps 50,
        // with 7 ms left it sleeps 7.
        QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
    }
}

} // namespace platform
