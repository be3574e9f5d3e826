#pragma once

#include <functional>

namespace platform {

// Pumps the main event loop until the predicate holds or the time runs out;
// returns the predicate's last answer. For tests and the offscreen shell.
bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

} // namespace platform
