#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Platform/UI/Label.h"

namespace player {

// One row per record of the section's collection, each showing its own copy
// of the list's row template bound to that record.
class ListDataViewViewController : public DataViewViewController {
public:
    static constexpr int rowViewTag = 4874385;

    ListDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~ListDataViewViewController() override;

    // The list: a vertical scroll view over the content area holding `rowsView`.
    std::shared_ptr<platform::ScrollView> tableView;
    // The column of row views, one per record, in record order.
    std::shared_ptr<platform::View> rowsView;
    // Shown over an empty result when the list has a search box.
    std::shared_ptr<platform::Label> emptyLabel;

    std::shared_ptr<ListDataView> listDataView() const;
    int numberOfRows() const;
    // Builds the rows again from the collection's present result.
    void reload();

    void loadView() override;
    void handle(const std::shared_ptr<Action>& action) override;

private:
    std::shared_ptr<platform::View> rowView(int row);
};

} // namespace player
