#pragma once

#include "Platform/UI/Layout/ConstraintDescription.h"

#include <deque>
#include <memory>
#include <vector>

namespace platform {

class View;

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
