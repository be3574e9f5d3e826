#pragma once

#include "Platform/UI/Table/TableView.h"

namespace player {

// The app's table: an end of updates without a beginning is ignored, so that
// code re-measuring rows never ends a pass it did not start.
class PlovTableView : public platform::TableView {
public:
    PlovTableView() = default;
    explicit PlovTableView(const platform::Rect& frame) : TableView(frame) {}

    // True from beginUpdates to the endUpdates that closes it; a flag, not a count.
    bool isUpdating = false;

    void beginUpdates() override;
    void endUpdates() override;
};

} // namespace player
