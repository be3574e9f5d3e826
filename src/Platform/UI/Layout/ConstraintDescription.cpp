/*
 * Turns one builder line into layout constraints. One constraint is made for each named attribute,
 * relating the view to the line's target with the line's relation, multiplier, offset, insets and
 * priority.
 */
#include "Platform/UI/Layout/ConstraintDescription.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/UI/View.h"

namespace platform {


void ConstraintDescription::build(std::vector<std::shared_ptr<LayoutConstraint>>& out)
{
    // Remembered so that a failure can roll back only this line's constraints and so the handle
    // can take just those.
    const size_t first = out.size();
    const size_t count = attributeCount();
    // A line with no relation or no attributes makes nothing and leaves its handle untouched.
    if (!hasTarget_ || count == 0)
        return;
    for (size_t i = 0; i < count; ++i) {
        const LayoutAttribute a = attribute(i);
        std::optional<LayoutAnchor> second;
        double constant = offset_;
        switch (target_.kind_) {
        case ConstraintTarget::Kind::anchor:
            // With several attributes, each one uses the target anchor's item with that same
            // attribute, so every edge of an edges() line is matched to the same edge of that
            // item.
            second = count > 1 ? LayoutAnchor{target_.anchor_.item, a} : target_.anchor_;
            break;
        case ConstraintTarget::Kind::item:
            second = LayoutAnchor{target_.item_, a};
            break;
        case ConstraintTarget::Kind::superview:
            if (!view_->superview()) {
                LOG_ERROR(QStringLiteral("Constraint to the superview of a view without one left out"));
                // Constraints already made for this line are removed, so the line is not left half
                // built.
                out.resize(first);
                return;
            }
            second = LayoutAnchor{view_->superview(), a};
            break;
        case ConstraintTarget::Kind::constant:
        case ConstraintTarget::Kind::size:
            // A size target adds its width for the width attribute and its height for any other
            // attribute.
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
            constant += Constraint::insetConstant(a, insets_);
        auto c = LayoutConstraint::make(LayoutAnchor{view_, a}, relation_, second,
                                        second ? multiplier_ : 1.0, constant, priority_);
        c->builderView_ = view_;
        out.push_back(std::move(c));
    }
    if (handle_)
        handle_->constraints_.assign(out.begin() + static_cast<long>(first), out.end());
}

} // namespace platform
