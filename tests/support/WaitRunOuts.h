#pragma once

#include <QString>

namespace testsupport {

// Cuts the program's later long waits once several tests of its run had one
// run out (platform::failLaterWaitsFastForTesting), counting by the test that
// runs. After InitGoogleTest.
void failLaterWaitsFast(const QString& runFlag);

} // namespace testsupport
