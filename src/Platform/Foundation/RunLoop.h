#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

// Pumps the main event loop until the predicate holds or the time runs out;
// returns the predicate's last answer. For tests and the offscreen shell.
// A wait ends as soon as its condition holds, so the default bound can be one
// that only a fault reaches, also on a machine busy with other work.
bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs = 60000);

// One wait's end, as a test program decides it in place of the bound.
class WaitEnd {
public:
    virtual ~WaitEnd() = default;
    // Asked on every turn while the condition does not hold.
    virtual bool reached(qint64 elapsedMs) = 0;
    // The wait ended there with its condition unmet.
    virtual void ranOut() = 0;
};
// Gives each later wait of `timeoutMs` its end; a null end keeps the bound.
void setWaitEndsForTesting(std::function<std::unique_ptr<WaitEnd>(int timeoutMs)> ends);

} // namespace platform
