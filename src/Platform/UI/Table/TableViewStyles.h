#pragma once

namespace platform {

// How a cell lays out its text label and detail label.
enum class TableViewCellStyle {
    // One text label across the cell, no detail label.
    defaultStyle = 0,
    // The text label on the left, the detail label right-aligned on the right.
    value1 = 1,
    // The text label with the detail label under it in a smaller font.
    subtitle = 3,
};

enum class TableViewCellSeparatorStyle { none = 0, singleLine = 1 };

// Where scrollToRow puts the row: none scrolls only as far as needed to show it.
enum class TableViewScrollPosition { none = 0, top = 1, middle = 2, bottom = 3 };

// Where a row's cell stands to the user's eye, so that what it loads for the
// row can go first, wait or stop.
enum class TableViewCellSight {
    // Bound to the row beyond the bounds, not yet seen there: just ahead.
    near,
    // Within the bounds.
    inSight,
    // Out of the bounds after it was in them, or gone from the row (to the pool).
    left,
};

} // namespace platform
