#pragma once

#include "Platform/UI/Layout/ConstraintDescription.h"

#include <array>
#include <memory>
#include <optional>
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
        if (count_ < first_.size())
            return first_[count_++].emplace(view_);
        more_.push_back(std::make_unique<ConstraintDescription>(view_));
        return *more_.back();
    }
    template <typename Fn>
    void forEachLine(const Fn& fn)
    {
        for (size_t i = 0; i < count_; ++i)
            fn(*first_[i]);
        for (const auto& l : more_)
            fn(*l);
    }
    View* view_;
    // Lines stay where they are while later ones are added: a caller may hold
    // one. The first few, all most builders write, need no heap.
    std::array<std::optional<ConstraintDescription>, 4> first_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<ConstraintDescription>> more_;
};

} // namespace platform
