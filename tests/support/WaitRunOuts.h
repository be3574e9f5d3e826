#pragma once

#include <QString>

namespace testsupport {

// Once waits with a bound that only a fault reaches (10 s or more) have run
// out in several tests of a run, later ones give up after a quarter of
// theirs: a broken shared path then costs a few bounds, not one for every test
// that meets it, while one slow test costs only itself (its own later waits
// are cut). Such bounds grow with a sanitized build's slowdown. `runFlag`,
// when not empty, is a file that carries the run-outs to the other processes
// of its run. Run-outs are counted by the test that runs. After InitGoogleTest.
void failLaterWaitsFast(const QString& runFlag);
// The test that later waits belong to, in place of the one that runs.
void waitsNowBelongTo(const QString& test);

} // namespace testsupport
