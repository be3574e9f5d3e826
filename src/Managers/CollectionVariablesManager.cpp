#include "Managers/CollectionVariablesManager.h"

namespace player {

std::optional<QString> CollectionVariablesManager::replaceCollectionVariables(const std::optional<QString>& string, bool)
{
    return string;
}

} // namespace player
