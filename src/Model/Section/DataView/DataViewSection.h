#pragma once

#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionTypes.h"
#include "Model/Section/DataView/DataView.h"
#include "Model/Section/Section.h"

#include <memory>
#include <optional>
#include <vector>

namespace player {

class CollectionResource;

// A section that shows one collection through a stack of data views, the
// first of them shown first.
class DataViewSection : public Section {
public:
    explicit DataViewSection(int sectionId);

    // The common record, then collection, order, filters and data views. False
    // when the common record fails, or a data view's kind is unknown or its
    // record can't be read: the records after it would be read out of step.
    bool decode(BinaryReader& reader) override;

    // The first data view with that id; none for an absent id.
    std::shared_ptr<DataView> dataView(const std::optional<QString>& dataViewId) const;
    // The collection at `collectionResource`; none when it is -1.
    std::shared_ptr<CollectionResource> collection() const;

    // Position in the resource table, kept only when it names a collection; -1: none.
    int collectionResource = -1;
    std::optional<QString> orderField;
    CollectionSort orderType = CollectionSort::none;
    std::vector<std::shared_ptr<CollectionFilter>> filters;
    std::vector<std::shared_ptr<DataView>> dataViews;
    // The first of `dataViews`.
    std::shared_ptr<DataView> startDataView;
};

// A data-view section with a cart and a currency.
class ShopSection : public DataViewSection {
public:
    explicit ShopSection(int sectionId);

    // The data-view section record, then the currency.
    bool decode(BinaryReader& reader) override;

    std::optional<QString> currency;
    // The transaction view of a payment that ended while no screen of the
    // shop was in front to show it: the next one in front shows it. Main
    // thread only.
    std::optional<QString> unshownOutcome;
};

} // namespace player
