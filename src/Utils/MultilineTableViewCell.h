#pragma once

#include "Platform/UI/Table/TableViewCell.h"

namespace player {

// A cell whose height leaves room for a detail label of several lines. Our
// cells' labels are placed by constraints, so the fitting size already counts
// the whole detail label, stacked or beside the title: nothing is added to it.
class MultilineTableViewCell : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;
};

} // namespace player
