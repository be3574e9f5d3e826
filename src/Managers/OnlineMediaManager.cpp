#include "Managers/OnlineMediaManager.h"

namespace player {

OnlineMediaManager& OnlineMediaManager::sharedInstance()
{
    static OnlineMediaManager manager;
    return manager;
}

void OnlineMediaManager::text(const QString&, TextCompletion completion)
{
    completion(false, std::nullopt);
}

} // namespace player
