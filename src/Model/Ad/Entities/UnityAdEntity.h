#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "unityads" network.
class UnityAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
