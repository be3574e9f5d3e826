/*
 * Pairs update passes by one flag, so an unmatched end is ignored.
 */
#include "Utils/PlovTableView.h"

namespace player {

void PlovTableView::beginUpdates()
{
    isUpdating = true;
    TableView::beginUpdates();
}

void PlovTableView::endUpdates()
{
    if (!isUpdating)
        return;
    TableView::endUpdates();
    isUpdating = false;
}

} // namespace player
