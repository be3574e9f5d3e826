#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Views/Element/VerticalContainerElementView.h"

#include <optional>

namespace player {

// Shows the record under the collection cursor through the detail's own
// template, and shows the new record in place after next and prev. While it
// is on top the record it shows stays current through writes, even one that
// takes it out of the result, and next and prev go on from where it stood.
class DetailDataViewViewController : public DataViewViewController {
public:
    using DataViewViewController::DataViewViewController;
    ~DetailDataViewViewController() override;

    std::shared_ptr<VerticalContainerElementView> mainContainerView;

    std::shared_ptr<DetailDataView> detailDataView() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

protected:
    bool showsOneRecord() const override { return true; }

private:
    void reload();
    // When it shows another record than the current one (it came back on top
    // after a walk elsewhere, or the row its record waited for arrived).
    void reloadIfMoved();

    std::optional<qint64> shownKey_;
};

} // namespace player
