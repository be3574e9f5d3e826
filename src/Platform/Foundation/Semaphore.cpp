#include "Platform/Foundation/Semaphore.h"

#include <chrono>

namespace platform {

void Semaphore::signal()
{
    {
        std::lock_guard lock(mutex_);
        ++value_;
    }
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
