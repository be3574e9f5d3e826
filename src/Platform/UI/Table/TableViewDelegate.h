#pragma once

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Table/IndexPath.h"
#include "Platform/UI/Table/TableViewStyles.h"

namespace platform {

class TableView;
class TableViewCell;

// Told what the user does with a table's rows, and (as a scroll view delegate)
// how it scrolls. Not owned: clear the table's delegate before the delegate goes away.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A finger lifted on a row it had touched without scrolling; the row is selected by then.
    virtual void didSelectRowAt(TableView&, const IndexPath& indexPath) {}
    // A cell's sight of its row changed: near as it is bound beyond the
    // bounds, in sight as it comes into them, left as it goes out or leaves
    // the row. Told after each pass of the rows, and at once as a cell leaves
    // its row, before it is bound to another.
    virtual void cellSightChanged(TableView&, TableViewCell&, const IndexPath&, TableViewCellSight) {}
};

} // namespace platform
