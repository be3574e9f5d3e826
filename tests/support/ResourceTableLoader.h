#pragma once

#include "Managers/ResourceManager.h"
#include "Utils/BinaryReader.h"
#include "support/ResourceWriter.h"

#include <vector>

namespace testsupport {

// Fills the process's resource table with `records`, as the loader would.
inline bool loadResourceTable(const std::vector<ResourceFixture>& records)
{
    AppFileWriter w;
    writeResourceTable(w, records);
    player::BinaryReader reader(w.data());
    player::ResourceManager::sharedInstance().resetForTesting();
    return player::ResourceManager::sharedInstance().decode(reader);
}

} // namespace testsupport
