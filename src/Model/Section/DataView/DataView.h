#pragma once

#include "Model/Element/BarElement.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/MapEnums.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

// The kind byte in front of each data view of a data-view section.
enum class DataViewType {
    list = 0,
    detail = 1,
    calendar = 2,
    onlineMap = 3,
    svgMap = 4,
    arMap = 5,
    gallery = 6,
    osmMap = 7,
    web = 8,
};

std::optional<DataViewType> dataViewTypeFromRawValue(int raw);

// One way of showing a data-view section's collection. Each kind reads the
// common record, then its own tail.
class DataView : public Decodable {
public:
    virtual ~DataView() = default;

    // Builds the kind of `type` and reads its record; the data view is returned
    // whatever decode says (`ok` tells). None for the vector map, which has no
    // record of its own.
    static std::shared_ptr<DataView> make(DataViewType type, BinaryReader& reader, bool* ok = nullptr);

    // The common record. False when a bar is unknown or the search box can't
    // be read: the rest of the record is then left unread.
    bool decode(BinaryReader& reader) override;

    // The cursor position when the section screen last opened the view; -1: none.
    int64_t actualRowId = -1;
    std::optional<QString> dataViewId;
    bool showSearch = false;
    std::shared_ptr<SearchBoxContainerElement> searchBox;
    // Kept; no data-view screen shows it.
    std::shared_ptr<Header> header;
    std::vector<std::shared_ptr<BarElement>> topBars;
    std::vector<std::shared_ptr<BarElement>> bottomBars;
};

class ListDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    // The template of one row.
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

class DetailDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

class GalleryDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    // The template of one page's picture.
    std::shared_ptr<ImageElement> mainImage;
};

class CalendarDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    // The date or dateset field that places a record on days.
    std::optional<QString> dateField;
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

class WebDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    // The field holding the web address.
    std::optional<QString> field;
};

class OnlineMapDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    std::optional<QString> locationField;
    // Kept; no screen uses it.
    std::optional<QString> pinField;
    float lat0 = 0;
    float long0 = 0;
    // One below the file's byte, in full integers: a byte of -128 gives -129.
    int zoom = 0;
    // Kept; no screen uses it.
    ZoomRange zoomRange;
    MapType mapType = MapType::roadmap;
    // The template of a pin's callout.
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

// Shown by the bare data-view screen; its fields are read and kept.
class OSMMapDataView : public DataView {
public:
    bool decode(BinaryReader& reader) override;
    // "location" when the record gives none.
    std::optional<QString> locationField;
    std::optional<QString> pinField;
    float lat0 = 0;
    float long0 = 0;
    bool allowZoom = false;
    ZoomRange zoomRange;
    MapType mapType = MapType::roadmap;
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

class ARMapDataView : public DataView {
public:
    // Tells the location service it is needed once the record is read.
    bool decode(BinaryReader& reader) override;
    std::optional<QString> locationField;
    std::optional<QString> pinField;
    // The template of a record's marker.
    std::shared_ptr<VerticalContainerElement> mainContainer;
};

} // namespace player
