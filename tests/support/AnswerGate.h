#pragma once

#include "support/LocalHttpServer.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

// Lets a server's answers go a given number at a time: a host whose pictures
// keep its connections busy. Declared after the server, so that it lets the
// handlers go before the server joins them.
class AnswerGate {
public:
    ~AnswerGate() { let(1 << 20); }
    LocalHttpServer::Handler handler(LocalHttpServer::Reply reply) const
    {
        return [state = state_, reply](const LocalHttpServer::Request&) {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->permits > 0; });
            --state->permits;
            return reply;
        };
    }
    void let(int answers)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->permits += answers;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int permits = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport
