/*
 * Decodes a data-view section: after the common section record come the collection position, sort
 * field and order, filters, and the data views, whose kind bytes pick subclasses through
 * DataView::make. The collection position is checked once at read time, and collection() looks it
 * up again on each call.
 */
#include "Model/Section/DataView/DataViewSection.h"

#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

namespace player {

DataViewSection::DataViewSection(int sectionId)
    : Section(sectionId)
{
    sectionType = SectionType::dataView;
}

bool DataViewSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;

    const int position = reader.readShort();
    // Kept only when the resource at that position is a collection; any other resource, or none,
    // gives -1.
    collectionResource = std::dynamic_pointer_cast<CollectionResource>(
                             ResourceManager::sharedInstance().resource(position))
                             ? position
                             : -1;
    orderField = reader.readString();
    orderType = collectionSortFromRaw(reader.readByte()).value_or(CollectionSort::none);
    // Nearness sorts need the device location, but the location service is told only when a sort
    // field is given.
    if (orderField && (orderType == CollectionSort::closer || orderType == CollectionSort::far))
        LocationUsage::post(QStringLiteral("DataView location order type"));

    const int filterCount = reader.readByte();
    for (int i = 0; i < filterCount; ++i)
        filters.push_back(CollectionFilter::make(reader));

    const int viewCount = reader.readByte();
    bool decoded = true;
    // Stops at the first failure; a view whose decode failed is still kept, while an invalid or
    // svgMap kind adds none.
    for (int i = 0; i < viewCount && decoded; ++i) {
        const auto type = dataViewTypeFromRawValue(reader.readByte());
        if (!type) {
            LOG_ERROR(QStringLiteral("Invalid DataView type."));
            decoded = false;
        } else if (*type == DataViewType::svgMap) {
            LOG_ERROR(QStringLiteral("Unknown DataView type."));
            decoded = false;
        } else {
            dataViews.push_back(DataView::make(*type, reader, &decoded));
        }
    }
    // Set from whatever views were read, even when decoding failed partway.
    if (!dataViews.empty())
        startDataView = dataViews.front();
    return decoded;
}

std::shared_ptr<DataView> DataViewSection::dataView(const std::optional<QString>& dataViewId) const
{
    if (!dataViewId)
        return nullptr;
    // Ids are compared as optionals, so a view without an id never matches.
    for (const auto& view : dataViews)
        if (view->dataViewId == dataViewId)
            return view;
    return nullptr;
}

std::shared_ptr<CollectionResource> DataViewSection::collection() const
{
    return std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(collectionResource));
}

ShopSection::ShopSection(int sectionId)
    : DataViewSection(sectionId)
{
    sectionType = SectionType::shop;
}

bool ShopSection::decode(BinaryReader& reader)
{
    if (!DataViewSection::decode(reader))
        return false;
    currency = reader.readString();
    return true;
}

} // namespace player
