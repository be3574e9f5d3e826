#pragma once

#include "Managers/ActionManager.h"
#include "Managers/AdManager.h"
#include "Managers/BarManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Managers/GlobalBodysManager.h"
#include "Managers/LocationManager.h"
#include "Managers/NotificationManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Managers/ShadingManager.h"
#include "Managers/TextManager.h"
#include "Model/App.h"
#include "Model/Config/Config.h"

namespace testsupport {

// Empties every table the loader fills, so a test loads into a fresh process
// state. Call it after the test home is in place: some tables read the data
// folder when they are reset.
inline void resetLoadedModel()
{
    player::App::sharedInstance().resetForTesting();
    player::Config::resetForTesting();
    player::ShadingManager::sharedInstance().resetForTesting();
    player::ResourceManager::sharedInstance().resetForTesting();
    player::SectionManager::sharedInstance().resetForTesting();
    player::ActionManager::sharedInstance().resetForTesting();
    player::AdManager::sharedInstance().resetForTesting();
    player::BarManager::sharedInstance().resetForTesting();
    player::ExternalTriggerManager::sharedInstance().resetForTesting();
    player::NotificationManager::sharedInstance().resetForTesting();
    player::GlobalBodysManager::sharedInstance().resetForTesting();
    player::TextManager::sharedInstance().resetForTesting();
    player::LocationManager::sharedInstance().resetForTesting();
}

} // namespace testsupport
