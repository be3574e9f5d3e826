#pragma once

#include "Platform/Foundation/HttpClient.h"

#include <memory>
#include <mutex>

namespace platform {

// A caller's say over a request that layers below it send later, from another
// thread: how urgent it is among the requests waiting for its host, and
// whether it is still wanted. The sender reads both as it sends and attaches
// the task; later changes reach the task on the main thread. Letting go ends
// the request only while it still waits for a connection: one under way runs
// to its end, so that what it brings is kept for the next asker.
class RequestTicket : public std::enable_shared_from_this<RequestTicket> {
public:
    // Any thread; the task hears on the main thread.
    void setPriority(int priority);
    void letGo();
    int priority() const;
    bool isLetGo() const;
    // The request the ticket stands for, once sent.
    void attach(std::shared_ptr<HttpTask> task);

private:
    // Brings the task to the ticket's priority and state; main thread.
    void apply();
    void applyOnMain();

    mutable std::mutex mutex_;
    int priority_ = 0;
    bool letGo_ = false;
    // Weakly: the client holds a task for as long as it can be stopped.
    std::weak_ptr<HttpTask> task_;
};

} // namespace platform
