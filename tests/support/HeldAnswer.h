#pragma once

#include "support/LocalHttpServer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace testsupport {

// A server's answer that goes out only once the test has looked, or after
// half a minute should a fault wait for it on the main thread. Whether it went
// out tells, without a clock, that the client did not wait for it. Declare it
// after the server, so that it lets the handlers go before the server joins them.
class HeldAnswer {
public:
    ~HeldAnswer() { end(); }

    LocalHttpServer::Handler handler(LocalHttpServer::Reply reply) const
    {
        return [state = state_, reply = std::move(reply)](const LocalHttpServer::Request&) {
            state->ended.wait_for(std::chrono::seconds(30));
            state->answered = true;
            return reply;
        };
    }
    bool answered() const { return state_->answered.load(); }
    void end()
    {
        if (!state_->isEnded.exchange(true))
            state_->promise.set_value();
    }

private:
    struct State {
        std::promise<void> promise;
        std::shared_future<void> ended = promise.get_future().share();
        std::atomic<bool> answered = false;
        std::atomic<bool> isEnded = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport
