#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintTarget.h"
#include "Platform/UI/Layout/LayoutPriority.h"

#include <memory>
#include <vector>

namespace platform {

class View;

// One builder line: attributes, a relation to a target, then modifiers.
class ConstraintDescription {
public:
    explicit ConstraintDescription(View* view) : view_(view), handle_(std::make_shared<Constraint>()) {}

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
        multiplier_ = 1.0 / d;
        return *this;
    }
    ConstraintDescription& offset(double o)
    {
        offset_ = o;
        return *this;
    }
    ConstraintDescription& inset(double i) { return inset(EdgeInsets{i, i, i, i}); }
    ConstraintDescription& inset(const EdgeInsets& insets)
    {
        insets_ = insets;
        hasInsets_ = true;
        return *this;
    }
    ConstraintDescription& priority(float p)
    {
        priority_ = p;
        return *this;
    }

    // The kept handle; it holds the constraints once the builder has run.
    std::shared_ptr<Constraint> constraint() const { return handle_; }

    // Makes the layout constraints (not yet active).
    std::vector<std::shared_ptr<LayoutConstraint>> build();

private:
    ConstraintDescription& add(LayoutAttribute a)
    {
        attributes_.push_back(a);
        return *this;
    }
    ConstraintDescription& relate(LayoutRelation relation, const ConstraintTarget& target)
    {
        relation_ = relation;
        target_ = target;
        hasTarget_ = true;
        return *this;
    }

    View* view_;
    std::vector<LayoutAttribute> attributes_;
    LayoutRelation relation_ = LayoutRelation::equal;
    ConstraintTarget target_{0.0};
    bool hasTarget_ = false;
    double multiplier_ = 1;
    double offset_ = 0;
    EdgeInsets insets_;
    bool hasInsets_ = false;
    float priority_ = LayoutPriority::required;
    std::shared_ptr<Constraint> handle_;
};

} // namespace platform
