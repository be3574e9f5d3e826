#pragma once

#include <QString>

namespace testsupport {

// The run flag (failLaterWaitsFast) of the ctest run that process
// `pid` belongs to: `base` with that run's own name, so that runs side by side
// never share one; empty outside a ctest run.
QString flagOfThisTestRun(const QString& base, qint64 pid);

} // namespace testsupport
