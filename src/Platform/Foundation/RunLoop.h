#pragma once

#include <QString>
#include <functional>

namespace platform {

// Pumps the main event loop until the predicate holds or the time runs out;
// returns the predicate's last answer. For tests and the offscreen shell.
// A wait ends as soon as its condition holds, so the default bound can be one
// that only a fault reaches, also on a machine busy with other work.
bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs = 60000);

// For test programs. Once waits with such a bound (10 s or more) have run out
// in several tests of a run, later ones give up after a quarter of theirs: a
// broken shared path then costs a few bounds, not one for every test that meets
// it, while one slow test costs only itself (its own later waits are cut).
// `runFlag`, when not empty, is a file that carries the run-outs to the other
// processes of its run.
void failLaterWaitsFastForTesting(const QString& runFlag);
// The test that later waits belong to, as the run-outs are counted by test.
void waitsNowBelongToTestForTesting(const QString& test);

} // namespace platform
