#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Layout/LayoutPriority.h"
#include "Platform/UI/Size.h"

#include <deque>
#include <memory>
#include <vector>

namespace platform {

class View;
class LayoutGuide;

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

// Collects the lines of one make / remake / update call on a view.
class ConstraintMaker {
public:
    explicit ConstraintMaker(View* view) : view_(view) {}

    ConstraintDescription& left() { return line().left(); }
    ConstraintDescription& right() { return line().right(); }
    ConstraintDescription& top() { return line().top(); }
    ConstraintDescription& bottom() { return line().bottom(); }
    ConstraintDescription& leading() { return line().leading(); }
    ConstraintDescription& trailing() { return line().trailing(); }
    ConstraintDescription& width() { return line().width(); }
    ConstraintDescription& height() { return line().height(); }
    ConstraintDescription& centerX() { return line().centerX(); }
    ConstraintDescription& centerY() { return line().centerY(); }
    ConstraintDescription& edges() { return line().edges(); }
    ConstraintDescription& size() { return line().size(); }
    ConstraintDescription& center() { return line().center(); }

    std::vector<std::shared_ptr<LayoutConstraint>> build();

private:
    ConstraintDescription& line()
    {
        lines_.emplace_back(view_);
        return lines_.back();
    }
    View* view_;
    std::deque<ConstraintDescription> lines_;
};

} // namespace platform
