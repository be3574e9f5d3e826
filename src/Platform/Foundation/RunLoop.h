#pragma once

#include <QString>
#include <functional>

namespace platform {

// Pumps the main event loop until the predicate holds or the time runs out;
// returns the predicate's last answer. For tests and the offscreen shell.
// A wait ends as soon as its condition holds, so the default bound can be one
// that only a fault reaches, also on a machine busy with other work.
bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs = 60000);

// For test programs. Once one wait with such a bound (10 s or more) has run
// out, later ones give up after a quarter of theirs: a broken shared path then
// costs one bound, not one for every test that meets it. `runFlag`, when not
// empty, is a file that carries the run-out to the other processes of its run.
void failLaterWaitsFastForTesting(const QString& runFlag);

} // namespace platform
