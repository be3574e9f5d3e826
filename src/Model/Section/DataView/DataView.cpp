/*
 * Decodes the data views of a data-view section. make picks the subclass from the kind, build
 * creates it and runs its decode, and each subclass decode first reads the shared record through
 * DataView::decode and then its own tail. The record carries no lengths, so the fields must be
 * read in exactly this order or everything after them is misread. Failures come back through the
 * ok flag rather than as a missing object, so a caller can get a partly filled view together with
 * false.
 */
#include "Model/Section/DataView/DataView.h"

#include "Managers/BarManager.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

namespace player {

namespace {

// Returns the new view even when decode fails; ok may be null, and then the result is simply
// dropped.
template <class T>
std::shared_ptr<DataView> build(BinaryReader& reader, bool* ok)
{
    auto view = std::make_shared<T>();
    const bool decoded = view->decode(reader);
    if (ok)
        *ok = decoded;
    return view;
}

// Reads the column that serves as the view's template; ok is set by the element factory.
std::shared_ptr<VerticalContainerElement> readContainer(BinaryReader& reader, bool& ok)
{
    return Element::make<VerticalContainerElement>(reader, &ok);
}

// A byte outside 0 to 4, such as 7, falls back to roadmap instead of failing the record.
MapType readMapType(BinaryReader& reader)
{
    return mapTypeFromRawValue(reader.readByte()).value_or(MapType::roadmap);
}

// Two bytes, minimum first, stored as read.
ZoomRange readZoomRange(BinaryReader& reader)
{
    ZoomRange range;
    range.minimum = reader.readByte();
    range.maximum = reader.readByte();
    return range;
}

} // namespace

// Accepts 0 through 8, so svgMap (4) comes back as a kind; make turns it away on its own.
std::optional<DataViewType> dataViewTypeFromRawValue(int raw)
{
    if (raw < 0 || raw > int(DataViewType::web))
        return std::nullopt;
    return DataViewType(raw);
}

std::shared_ptr<DataView> DataView::make(DataViewType type, BinaryReader& reader, bool* ok)
{
    switch (type) {
    case DataViewType::list:
        return build<ListDataView>(reader, ok);
    case DataViewType::detail:
        return build<DetailDataView>(reader, ok);
    case DataViewType::calendar:
        return build<CalendarDataView>(reader, ok);
    case DataViewType::onlineMap:
        return build<OnlineMapDataView>(reader, ok);
    case DataViewType::arMap:
        return build<ARMapDataView>(reader, ok);
    case DataViewType::gallery:
        return build<GalleryDataView>(reader, ok);
    case DataViewType::osmMap:
        return build<OSMMapDataView>(reader, ok);
    case DataViewType::web:
        return build<WebDataView>(reader, ok);
    case DataViewType::svgMap:
        // svgMap has no class here, so it takes the failure path below: ok is false and no view is
        // returned.
        break;
    }
    if (ok)
        *ok = false;
    return nullptr;
}

bool DataView::decode(BinaryReader& reader)
{
    dataViewId = reader.readString();
    // Only a byte of exactly 1 turns the search box on, and the box record follows only then.
    showSearch = reader.readByte() == 1;
    if (showSearch) {
        bool ok = false;
        searchBox = Element::make<SearchBoxContainerElement>(reader, &ok);
        // A box that can't be read stops here, with the bars unread and the reader mid-record.
        if (!ok)
            return false;
    }
    // A header record is present only after a flag byte of 1.
    if (reader.readByte() == 1)
        header = Header::make(reader);

    // Read unsigned, so the count runs from 0 to 255.
    const int barCount = reader.readUnsignedByte();
    for (int i = 0; i < barCount; ++i) {
        const auto name = reader.readString();
        // Alignment bytes without a case count as top; any alignment other than top lands in
        // bottomBars.
        const auto alignment = verticalAlignmentFromRawValue(reader.readByte()).value_or(VerticalAlignment::top);
        // An absent name is looked up as an empty string.
        auto bar = BarManager::sharedInstance().bar(name.value_or(QString()));
        // The record has no lengths: stopping here would read the rest of the
        // file out of step, so a missing bar costs only its own entry.
        if (!bar) {
            LOG_ERROR(QStringLiteral("Bar ") + name.value_or(QStringLiteral("-")) + QStringLiteral(" not found."));
            continue;
        }
        (alignment == VerticalAlignment::top ? topBars : bottomBars).push_back(bar);
    }
    // Missing bars never fail the record; only the search box can.
    return true;
}

bool ListDataView::decode(BinaryReader& reader)
{
    // Each subclass stops before its own tail when the common record failed, so its tail fields
    // keep their defaults.
    if (!DataView::decode(reader))
        return false;
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    return ok;
}

bool DetailDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    return ok;
}

bool GalleryDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    bool ok = false;
    mainImage = Element::make<ImageElement>(reader, &ok);
    return ok;
}

bool CalendarDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    // The date field sits between the common record and the container.
    dateField = reader.readString();
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    return ok;
}

bool WebDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    // Web views have no element tree, so once the field is read they always succeed.
    field = reader.readString();
    return true;
}

bool OnlineMapDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    locationField = reader.readString();
    pinField = reader.readString();
    lat0 = reader.readFloat();
    long0 = reader.readFloat();
    zoom = int(reader.readByte()) - 1;
    zoomRange = readZoomRange(reader);
    mapType = readMapType(reader);
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    return ok;
}

bool OSMMapDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    locationField = reader.readString().value_or(QStringLiteral("location"));
    pinField = reader.readString();
    lat0 = reader.readFloat();
    long0 = reader.readFloat();
    // Only a byte of 1 allows zoom; this byte stands where the online-map record keeps its zoom
    // level.
    allowZoom = reader.readByte() == 1;
    zoomRange = readZoomRange(reader);
    mapType = readMapType(reader);
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    return ok;
}

bool ARMapDataView::decode(BinaryReader& reader)
{
    if (!DataView::decode(reader))
        return false;
    locationField = reader.readString();
    pinField = reader.readString();
    bool ok = false;
    mainContainer = readContainer(reader, ok);
    // Posted whether or not the container was read.
    LocationUsage::post(QStringLiteral("ARMapDataView"));
    return ok;
}

} // namespace player
