#include "Platform/UI/Layout/ConstraintMaker.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/UI/View.h"

namespace platform {

ConstraintTarget::ConstraintTarget(View* view) : kind_(Kind::item), item_(view) {}

ConstraintTarget::ConstraintTarget(LayoutGuide* guide) : kind_(Kind::item), item_(guide) {}

namespace {
double insetFor(LayoutAttribute a, const EdgeInsets& e)
{
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
        return e.left;
    case LayoutAttribute::top:
        return e.top;
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
        return -e.right;
    case LayoutAttribute::bottom:
        return -e.bottom;
    case LayoutAttribute::width:
        return -(e.left + e.right);
    case LayoutAttribute::height:
        return -(e.top + e.bottom);
    default:
        return 0;
    }
}
} // namespace

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintDescription::build()
{
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    if (!hasTarget_ || attributes_.empty())
        return out;
    for (LayoutAttribute a : attributes_) {
        std::optional<LayoutAnchor> second;
        double constant = offset_;
        switch (target_.kind_) {
        case ConstraintTarget::Kind::anchor:
            second = attributes_.size() > 1 ? LayoutAnchor{target_.anchor_.item, a} : target_.anchor_;
            break;
        case ConstraintTarget::Kind::item:
            second = LayoutAnchor{target_.item_, a};
            break;
        case ConstraintTarget::Kind::superview:
            if (!view_->superview()) {
                LOG_ERROR(QStringLiteral("Constraint to the superview of a view without one left out"));
                return out;
            }
            second = LayoutAnchor{view_->superview(), a};
            break;
        case ConstraintTarget::Kind::constant:
        case ConstraintTarget::Kind::size:
            if (target_.kind_ == ConstraintTarget::Kind::size)
                constant += a == LayoutAttribute::width ? target_.size_.width : target_.size_.height;
            else
                constant += target_.constant_;
            // A position against a number is an offset from the superview's same edge.
            if (!isSizeAttribute(a) && view_->superview())
                second = LayoutAnchor{view_->superview(), a};
            break;
        }
        if (hasInsets_)
            constant += insetFor(a, insets_);
        auto c = LayoutConstraint::make(LayoutAnchor{view_, a}, relation_, second,
                                        second ? multiplier_ : 1.0, constant, priority_);
        c->builderView_ = view_;
        out.push_back(c);
    }
    handle_->constraints_ = out;
    return out;
}

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::build()
{
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    for (auto& line : lines_) {
        auto made = line.build();
        out.insert(out.end(), made.begin(), made.end());
    }
    return out;
}

} // namespace platform
