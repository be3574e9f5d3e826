#pragma once

#include "Platform/UI/Table/TableViewCell.h"

namespace player {

// A cell whose height leaves room for a detail label of several lines: the
// measured height grows by the part of the detail label the layout did not count.
class MultilineTableViewCell : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;

    platform::Size systemLayoutSizeFitting(const platform::Size& target, float horizontalPriority,
                                           float verticalPriority) override;
};

} // namespace player
