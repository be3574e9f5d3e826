/*
 * Records one line of the layout builder. Attribute calls append attributes, a relation call sets
 * the target, and modifiers set the multiplier, offset, insets and priority; each call returns the
 * description so calls chain. Nothing is made until build turns the record into constraints, and
 * constraint() hands out a handle that build fills. A later relation or modifier call replaces an
 * earlier one.
 */
#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintTarget.h"
#include "Platform/UI/Layout/LayoutPriority.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class View;

// One builder line: attributes, a relation to a target, then modifiers.
class ConstraintDescription {
public:
    // The view pointer is not owned, and build reads it, so the view must outlive the call to
    // build.
    explicit ConstraintDescription(View* view) : view_(view) {}

    ConstraintDescription& left() { return add(LayoutAttribute::left); }
    ConstraintDescription& right() { return add(LayoutAttribute::right); }
    ConstraintDescription& top() { return add(LayoutAttribute::top); }
    ConstraintDescription& bottom() { return add(LayoutAttribute::bottom); }
    ConstraintDescription& leading() { return add(LayoutAttribute::leading); }
    ConstraintDescription& trailing() { return add(LayoutAttribute::trailing); }
    ConstraintDescription& width() { return add(LayoutAttribute::width); }
    ConstraintDescription& height() { return add(LayoutAttribute::height); }
    ConstraintDescription& centerX() { return add(LayoutAttribute::centerX); }
    ConstraintDescription& centerY() { return add(LayoutAttribute::centerY); }
    // edges() adds four attributes and fills all four inline slots.
    ConstraintDescription& edges() { return left().top().right().bottom(); }
    ConstraintDescription& size() { return width().height(); }
    ConstraintDescription& center() { return centerX().centerY(); }

    ConstraintDescription& equalTo(const ConstraintTarget& target) { return relate(LayoutRelation::equal, target); }
    ConstraintDescription& lessThanOrEqualTo(const ConstraintTarget& target)
    {
        return relate(LayoutRelation::lessThanOrEqual, target);
    }
    ConstraintDescription& greaterThanOrEqualTo(const ConstraintTarget& target)
    {
        return relate(LayoutRelation::greaterThanOrEqual, target);
    }
    ConstraintDescription& equalToSuperview() { return relate(LayoutRelation::equal, ConstraintTarget()); }
    ConstraintDescription& lessThanOrEqualToSuperview()
    {
        return relate(LayoutRelation::lessThanOrEqual, ConstraintTarget());
    }
    ConstraintDescription& greaterThanOrEqualToSuperview()
    {
        return relate(LayoutRelation::greaterThanOrEqual, ConstraintTarget());
    }

    ConstraintDescription& multipliedBy(double m)
    {
        multiplier_ = m;
        return *this;
    }
    ConstraintDescription& dividedBy(double d)
    {
        // For example, dividedBy(2) sets the multiplier to 0.5.
        multiplier_ = 1.0 / d;
        return *this;
    }
    ConstraintDescription& offset(double o)
    {
        // The offset is added to every attribute's constant alike, unlike an inset, whose sign
        // depends on the attribute.
        offset_ = o;
        return *this;
    }
    ConstraintDescription& inset(double i) { return inset(EdgeInsets{i, i, i, i}); }
    ConstraintDescription& inset(const EdgeInsets& insets)
    {
        insets_ = insets;
        // Insets are added on top of the offset in build; offset(4).inset(10) on right gives 4 −
        // 10 = −6.
        hasInsets_ = true;
        return *this;
    }
    ConstraintDescription& priority(float p)
    {
        priority_ = p;
        return *this;
    }

    // The kept handle; it holds the constraints once the builder has run.
    std::shared_ptr<Constraint> constraint() const
    {
        // Made on request: most lines are never asked for theirs.
        if (!handle_)
            handle_ = std::make_shared<Constraint>();
        // The same handle is returned on every call, so all callers share it.
        return handle_;
    }

    // Appends the layout constraints (not yet active) to `out`.
    void build(std::vector<std::shared_ptr<LayoutConstraint>>& out);
    // Counts the attributes in both stores; an attribute named twice counts twice and makes two
    // constraints.
    size_t attributeCount() const { return attributeCount_ + moreAttributes_.size(); }

private:
    ConstraintDescription& add(LayoutAttribute a)
    {
        // The first four attributes are stored inline and any later ones go into the vector, so
        // attribute(i) reads them back in call order.
        if (attributeCount_ < firstAttributes_.size())
            firstAttributes_[attributeCount_++] = a;
        else
            moreAttributes_.push_back(a);
        return *this;
    }
    LayoutAttribute attribute(size_t i) const
    {
        return i < attributeCount_ ? firstAttributes_[i] : moreAttributes_[i - attributeCount_];
    }
    ConstraintDescription& relate(LayoutRelation relation, const ConstraintTarget& target)
    {
        relation_ = relation;
        target_ = target;
        // Marks the line complete; without it, build makes nothing.
        hasTarget_ = true;
        return *this;
    }

    View* view_;
    // A line names at most four attributes but for odd cases; those need no heap.
    std::array<LayoutAttribute, 4> firstAttributes_{};
    // Never exceeds four, since later attributes go into moreAttributes_.
    uint8_t attributeCount_ = 0;
    std::vector<LayoutAttribute> moreAttributes_;
    LayoutRelation relation_ = LayoutRelation::equal;
    // Not read until a relation call sets a target; hasTarget_ guards it.
    ConstraintTarget target_{0.0};
    bool hasTarget_ = false;
    double multiplier_ = 1;
    double offset_ = 0;
    EdgeInsets insets_;
    bool hasInsets_ = false;
    float priority_ = LayoutPriority::required;
    // Mutable so that the const constraint() can create it on demand.
    mutable std::shared_ptr<Constraint> handle_;
};

} // namespace platform
