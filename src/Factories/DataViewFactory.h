#pragma once

#include "Model/Section/DataView/DataView.h"
#include "Model/Section/DataView/DataViewSection.h"

#include <memory>

namespace player {

class DataViewViewController;

// Builds the screen of a data view, by the data view's class.
class DataViewFactory {
public:
    // None when the data view or the section is absent.
    static std::shared_ptr<DataViewViewController> dataViewViewController(const std::shared_ptr<DataView>& dataView,
                                                                          const std::shared_ptr<DataViewSection>& section);
};

} // namespace player
