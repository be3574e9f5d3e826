#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "adcolony" network.
class AdColonyAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
