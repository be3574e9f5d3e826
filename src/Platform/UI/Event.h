#pragma once

#include "Platform/UI/Responder.h"

namespace platform {

class View;

// A touch event: the touches of one moment of a touch sequence.
class Event {
public:
    Event(TouchSet touches, double timestamp) : touches_(std::move(touches)), timestamp_(timestamp) {}

    const TouchSet& allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }

private:
    TouchSet touches_;
    double timestamp_;
};

} // namespace platform
