#include "Views/Element/ElementActionDispatch.h"

#include "Managers/ActionManager.h"
#include "Platform/Foundation/Logger.h"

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
    if (auto& handler = testHandler()) {
        handler(action);
        return;
    }
    LOG_WARNING(QStringLiteral("No action dispatcher to run the element's action"));
}

void setElementActionHandlerForTesting(ElementActionHandler handler)
{
    testHandler() = std::move(handler);
}

} // namespace player
