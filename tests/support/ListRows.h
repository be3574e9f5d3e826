#pragma once

#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Views/Element/ElementView.h"

#include <vector>

namespace testsupport {

// The row views of a list's cells in sight, top first, after a layout pass.
inline std::vector<player::ContainerElementView*> listRowViews(player::ListDataViewViewController& list)
{
    list.view()->layoutIfNeeded();
    std::vector<player::ContainerElementView*> rows;
    for (const auto& cell : list.tableView->visibleCells())
        for (const auto& child : cell->contentView()->subviews())
            if (child->tag() == player::ListDataViewViewController::rowViewTag)
                if (auto* row = dynamic_cast<player::ContainerElementView*>(child.get()))
                    rows.push_back(row);
    return rows;
}

} // namespace testsupport
