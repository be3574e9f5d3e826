#pragma once

#include <functional>

namespace platform {

// Pumps the main event loop until the predicate holds or the time runs out;
// returns the predicate's last answer. For tests and the offscreen shell.
// A wait ends as soon as its condition holds, so the default bound can be one
// that only a fault reaches, also on a machine busy with other work.
bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs = 60000);

} // namespace platform
