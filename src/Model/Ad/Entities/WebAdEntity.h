#pragma once

#include "Model/Ad/AdEntity.h"

namespace player {

// A placement of the "web" network.
class WebAdEntity : public AdEntity {
public:
    using AdEntity::AdEntity;
};

} // namespace player
