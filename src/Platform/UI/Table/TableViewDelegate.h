#pragma once

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Table/IndexPath.h"

namespace platform {

class TableView;

// Told what the user does with a table's rows, and (as a scroll view delegate)
// how it scrolls. Not owned: clear the table's delegate before the delegate goes away.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A finger lifted on a row it had touched without scrolling; the row is selected by then.
    virtual void didSelectRowAt(TableView&, const IndexPath& indexPath) {}
};

} // namespace platform
