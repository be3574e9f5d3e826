#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "facebook" network.
class FacebookAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
