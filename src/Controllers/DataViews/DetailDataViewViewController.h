#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Views/Element/VerticalContainerElementView.h"

namespace player {

// Shows the record under the collection cursor through the detail's own
// template, and shows the new record in place after next and prev.
class DetailDataViewViewController : public DataViewViewController {
public:
    using DataViewViewController::DataViewViewController;

    std::shared_ptr<VerticalContainerElementView> mainContainerView;

    std::shared_ptr<DetailDataView> detailDataView() const;

    void loadView() override;
    void handle(const std::shared_ptr<Action>& action) override;
};

} // namespace player
