#pragma once

#include <memory>
#include <set>

namespace platform {

class Touch;
class Event;

using TouchSet = std::set<std::shared_ptr<Touch>>;

// Something that takes touches. By default every touch goes on to the next
// responder, so a view that does not handle touches leaves them to its superview.
class Responder {
public:
    virtual ~Responder() = default;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches, Event* event)
    {
        if (auto* next = nextResponder())
            next->touchesBegan(touches, event);
    }
    virtual void touchesMoved(const TouchSet& touches, Event* event)
    {
        if (auto* next = nextResponder())
            next->touchesMoved(touches, event);
    }
    virtual void touchesEnded(const TouchSet& touches, Event* event)
    {
        if (auto* next = nextResponder())
            next->touchesEnded(touches, event);
    }
    virtual void touchesCancelled(const TouchSet& touches, Event* event)
    {
        if (auto* next = nextResponder())
            next->touchesCancelled(touches, event);
    }
};

} // namespace platform
