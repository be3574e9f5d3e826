#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// Counting semaphore. Only background threads wait on it; the main thread signals.
class Semaphore {
public:
    explicit Semaphore(int value = 0) : value_(value) {}
    void signal();
    void wait();
    // False when the time ran out before a signal.
    bool wait(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int value_;
};

} // namespace platform
