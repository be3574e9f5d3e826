#pragma once

#include "Platform/Shell/HomeLock.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// Decides, before the application starts, what becomes of a launch: it runs
// when it can take its home; it is handed (with its push message, if any) to
// the player of the same bundle that runs on that home with a window;
// otherwise it is refused with a line that says why. A launch never goes to
// another app, runs without a window (offscreen, a screenshot) neither hand
// off nor take hand-offs, and a launch is never sent twice. The bundle and
// home are those of AppEnvironment; the lock says whether this run shows a
// window.
class LaunchHandOff {
public:
    enum class Outcome {
        run,
        handedOff,
        refused,
        // It went to the running player, which did not say that it took it.
        unconfirmed,
    };
    struct Result {
        Outcome outcome = Outcome::run;
        // What to tell the user; empty when the launch runs.
        QString line;
    };

    // `message` is the JSON object of a push message, absent for a bare
    // launch. A player that has just taken the home may not listen yet: the
    // hand-off is tried again until `timeoutMs` has passed, the one time
    // limit of the whole hand-off, its answer included.
    static Result claimHome(HomeLock& lock, const std::optional<QByteArray>& message, int timeoutMs = 15000);

    static const QString launchHandedOff;
    static const QString messageHandedOff;
};

} // namespace platform
