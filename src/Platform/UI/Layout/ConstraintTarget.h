#pragma once

#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Size.h"

#include <memory>

namespace platform {

class View;
class LayoutGuide;
class LayoutItem;

// What one builder line relates to: an anchor, the same attributes of a view or
// guide, or a constant (a size, or an offset from the superview's same edge).
class ConstraintTarget {
public:
    ConstraintTarget(LayoutAnchor anchor) : kind_(Kind::anchor), anchor_(anchor) {}
    ConstraintTarget(View* view);
    ConstraintTarget(const std::shared_ptr<View>& view) : ConstraintTarget(view.get()) {}
    ConstraintTarget(LayoutGuide* guide);
    ConstraintTarget(double constant) : kind_(Kind::constant), constant_(constant) {}
    ConstraintTarget(int constant) : kind_(Kind::constant), constant_(constant) {}
    ConstraintTarget(Size size) : kind_(Kind::size), size_(size) {}

private:
    friend class ConstraintDescription;
    enum class Kind { anchor, item, constant, size, superview };
    ConstraintTarget() : kind_(Kind::superview) {}
    Kind kind_;
    LayoutAnchor anchor_;
    LayoutItem* item_ = nullptr;
    double constant_ = 0;
    Size size_;
};

} // namespace platform
