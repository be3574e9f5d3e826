#include "Platform/Foundation/Semaphore.h"

#include <chrono>

namespace platform {

void Semaphore::signal()
{
    // Notify under the lock: a waiter that wakes early may return and destroy
    // the semaphore as soon as it sees the count, before an unlocked notify ran.
    std::lock_guard lock(mutex_);
    ++value_;
    cv_.notify_one();
}

void Semaphore::wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return value_ > 0; });
    --value_;
}

bool Semaphore::wait(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return value_ > 0; }))
        return false;
    --value_;
    return true;
}

} // namespace platform
