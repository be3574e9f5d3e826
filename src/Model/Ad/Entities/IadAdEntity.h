#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "iad" network.
class IadAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
