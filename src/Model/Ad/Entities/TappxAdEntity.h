#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "tappx" network.
class TappxAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
