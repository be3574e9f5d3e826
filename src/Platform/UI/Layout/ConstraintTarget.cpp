/*
 * Views and guides both become item targets, held as the layout item each one is.
 */
#include "Platform/UI/Layout/ConstraintTarget.h"

#include "Platform/UI/View.h"

namespace platform {

ConstraintTarget::ConstraintTarget(View* view) : kind_(Kind::item), item_(view) {}

ConstraintTarget::ConstraintTarget(LayoutGuide* guide) : kind_(Kind::item), item_(guide) {}

} // namespace platform
