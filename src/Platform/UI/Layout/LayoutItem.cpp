#include "Platform/UI/Layout/LayoutItem.h"

#include "Platform/UI/Layout/LayoutEngine.h"
#include "Platform/UI/View.h"

namespace platform {

LayoutItem::~LayoutItem()
{
    // A guide kept as a member of a view's subclass goes before the view's own
    // destructor runs: the constraints that name it must not outlive it.
    if (guide_ && owner_)
        owner_->invalidateConstraintsNaming(this);
    // A view has already left in its own destructor; this is for guides.
    if (engine_)
        engine_->itemDestroyed(this);
}

} // namespace platform
