#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Protocols/ActionableRoles.h"

namespace player {

class DataViewNavigationController;

// Shows one collection through an inner stack of data-view screens, the
// start data view at its root; makes that collection the current one.
class DataViewSectionViewController : public SectionViewController, public DataViewSectionActionable {
public:
    explicit DataViewSectionViewController(std::shared_ptr<Section> section = nullptr);

    std::shared_ptr<DataViewNavigationController> dataViewNavigationController;
    std::shared_ptr<DataView> currentDataView;
    std::shared_ptr<DataView> previousDataView;

    std::shared_ptr<DataViewSection> dataViewSection() const;

    void push(const std::optional<QString>& dataViewId) override;
    void chooseShownRecord() override;
    // Pops one data view; false on the start view.
    virtual bool goBack();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

protected:
    // The filters of the query the section's collection is brought back to
    // when the screen is built or comes back by a pop: the section's own,
    // which the collection narrows by this screen's search or cart.
    CollectionFilterList queryFilters() const;

private:
    // The search and cart this screen's lists were narrowed by, kept while
    // another screen uses the collection.
    CollectionResource::Narrowing narrowing_;
    // The record its screens showed when another screen took the cursor
    // (none when the user had chosen none), put back when it shows again.
    std::optional<std::optional<qint64>> leftOn_;
    // Narrows the collection by `mine`, this screen's from now on.
    void holdNarrowing(const std::shared_ptr<CollectionResource>& collection, CollectionResource::Narrowing mine);
    bool holdsNarrowing(const std::shared_ptr<CollectionResource>& collection) const;
    void subscribeToBack();
    // Runs the section's query on its collection, preparing it the first time.
    void bringCollectionToSectionQuery(bool prepareIfNeeded);
};

} // namespace player
