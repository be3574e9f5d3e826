/*
 * Builds a key name from a fixed prefix and the app id held by App, or none without an id.
 */
#include "Managers/StatisticsManager.h"

#include "Model/App.h"

namespace player {

std::optional<QString> StatisticsManager::appRegistrationID()
{
    auto appId = App::sharedInstance().appId();
    if (!appId)
        return std::nullopt;
    return QStringLiteral("statisticsRegistered_") + *appId;
}

} // namespace player
