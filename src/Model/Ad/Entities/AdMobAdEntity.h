#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "admob" network, native ones included.
class AdMobAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
