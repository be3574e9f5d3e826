#include "Platform/UI/Layout/LayoutItem.h"

#include "Platform/UI/Layout/LayoutEngine.h"

namespace platform {

LayoutItem::~LayoutItem()
{
    // A view has already left in its own destructor; this is for guides.
    if (engine_)
        engine_->itemDestroyed(this);
}

} // namespace platform
