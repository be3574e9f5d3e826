#pragma once

#include <memory>

namespace player {

class Action;

// Screens and views that take actions of chosen kinds from the dispatcher
// while they are on screen.
class Actionable {
public:
    virtual ~Actionable() = default;
    virtual void handle(const std::shared_ptr<Action>& action) = 0;
};

} // namespace player
