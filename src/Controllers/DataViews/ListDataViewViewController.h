#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Table/TableViewDataSource.h"
#include "Platform/UI/Table/TableViewDelegate.h"
#include "Utils/PlovTableView.h"

namespace player {

// One table row per record of the section's collection. A cell holds its own
// copy of the list's row template, built once and bound again to whichever row
// the cell shows; building and binding rows leaves the collection's cursor where
// the user put it.
class ListDataViewViewController : public DataViewViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
public:
    // Marks the row's view in a cell's content view, so that a reused cell finds it.
    static constexpr int rowViewTag = 4874385;
    static constexpr double estimatedRowHeight = 100;
    static QString cellReuseIdentifier();

    ListDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~ListDataViewViewController() override;

    std::shared_ptr<PlovTableView> tableView;
    // The table's background view when the list has a search box, shown over an empty result.
    std::shared_ptr<platform::Label> emptyLabel;

    std::shared_ptr<ListDataView> listDataView() const;
    // Reloads the rows and measures the ones in sight again ("Set", "CollectionUpdatedNotification").
    void reload();

    void loadView() override;
    void handle(const std::shared_ptr<Action>& action) override;

    int numberOfRowsInSection(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRowAt(platform::TableView& table,
                                                          const platform::IndexPath& indexPath) override;
    void didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath) override;
    // Passes on to the row's element views, which fetch for rows in sight first.
    void cellSightChanged(platform::TableView& table, platform::TableViewCell& cell, const platform::IndexPath& indexPath,
                          platform::TableViewCellSight sight) override;

protected:
    bool showsRecordOrder() const override { return true; }
    // Also while the rows are dragged or still glide.
    bool contentInMotion() const override;

private:
    std::shared_ptr<platform::TableViewCell> makeCell(int row);
};

} // namespace player
