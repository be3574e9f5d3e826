#pragma once

#include <functional>
#include <memory>

namespace player {

class Action;

// Where element views hand the actions they run: the action dispatcher, or the
// handler a test put in its place.
void dispatchElementAction(const std::shared_ptr<Action>& action);

using ElementActionHandler = std::function<void(const std::shared_ptr<Action>&)>;
// An empty handler restores the dispatcher.
void setElementActionHandlerForTesting(ElementActionHandler handler);

} // namespace player
