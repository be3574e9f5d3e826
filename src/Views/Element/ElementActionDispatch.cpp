/*
 * Routes element actions either to a test's handler, kept in a function-local static, or to the
 * shared action manager.
 */
#include "Views/Element/ElementActionDispatch.h"

#include "Managers/ActionManager.h"

namespace player {

namespace {

// Main thread only, as every element view.
ElementActionHandler& testHandler()
{
    static ElementActionHandler handler;
    return handler;
}

} // namespace

void dispatchElementAction(const std::shared_ptr<Action>& action)
{
    // An empty std::function tests false, so only a handler that has been set intercepts.
    if (auto& handler = testHandler()) {
        handler(action);
        return;
    }
    ActionManager::sharedInstance().handle(action);
}

void setElementActionHandlerForTesting(ElementActionHandler handler)
{
    testHandler() = std::move(handler);
}

} // namespace player
