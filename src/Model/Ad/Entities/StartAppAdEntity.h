#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "startapp" network.
class StartAppAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
