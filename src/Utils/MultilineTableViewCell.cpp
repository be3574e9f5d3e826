/*
 * Measures a cell as the base table cell does, then adds the part of the detail label that the
 * base measure leaves out, once both labels exist.
 */
#include "Utils/MultilineTableViewCell.h"

namespace player {

platform::Size MultilineTableViewCell::systemLayoutSizeFitting(const platform::Size& target, float horizontalPriority,
                                                               float verticalPriority)
{
    // Lays out first, so that the label frames read below are current.
    layoutIfNeeded();
    platform::Size size = TableViewCell::systemLayoutSizeFitting(target, horizontalPriority, verticalPriority);
    const platform::Label* text = existingTextLabel();
    const platform::Label* detail = existingDetailTextLabel();
    if (!text || !detail)
        return size;
    const double detailHeight = detail->frame().height();
    // A detail starting right of the text sits beside it, so only its extra height counts (text
    // 20, detail 50 adds 30); stacked below, all of it adds.
    if (detail->frame().x() > text->frame().x()) {
        // Side by side: only a detail taller than the text adds.
        const double textHeight = text->frame().height();
        if (textHeight < detailHeight)
            size.height += detailHeight - textHeight;
    } else {
        size.height += detailHeight;
    }
    return size;
}

} // namespace player
