#pragma once

#include "Platform/UI/Layout/LayoutAttribute.h"

namespace platform {

class LayoutItem;

// One edge, centre or size of a view or guide.
struct LayoutAnchor {
    LayoutItem* item = nullptr;
    LayoutAttribute attribute = LayoutAttribute::left;

    bool operator==(const LayoutAnchor& o) const = default;
};

} // namespace platform
