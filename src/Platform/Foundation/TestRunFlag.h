#pragma once

#include <QString>

namespace platform {

// The run flag (failLaterWaitsFastForTesting) of the ctest run that process
// `pid` belongs to: `base` with that run's own name, so that runs side by side
// never share one; empty outside a ctest run.
QString flagOfThisTestRun(const QString& base, qint64 pid);

} // namespace platform
