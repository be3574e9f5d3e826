#pragma once

#include "support/AppFileWriter.h"
#include "support/CollectionWriter.h"
#include "support/ElementWriter.h"
#include "support/SectionWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// One data view: its kind byte, the common record and the tail of its kind.
// Only the tail fields of `type` are written; a type without a record (the
// vector map 4, or an unknown byte) writes its byte alone.
struct DataViewFixture {
    int type = 0; // 0 list, 1 detail, 2 calendar, 3 online map, 5 AR map, 6 gallery, 7 OSM map, 8 web
    std::optional<QString> id = {};
    int searchFlag = 0; // the search box follows only for 1
    SearchBoxFixture searchBox = {};
    std::optional<HeaderFixture> header = {};
    std::vector<BarReferenceFixture> bars = {};
    std::optional<int> barCount = {}; // defaults to the number of bars
    // Tails.
    ColumnFixture container = {};         // list, detail, calendar, maps
    ImageElementFixture image = {};       // gallery
    std::optional<QString> field = {};    // calendar's date field, web's address field
    std::optional<QString> locationField = {};
    std::optional<QString> pinField = {};
    float lat0 = 0;
    float long0 = 0;
    int zoomByte = 13; // online map: zoom plus one; OSM map: the zoom permission
    int zoomMinimum = 0;
    int zoomMaximum = 20;
    int mapType = 0;
};
// The common record and tail, without the kind byte.
void writeDataViewRecord(AppFileWriter& w, const DataViewFixture& view);
void writeDataView(AppFileWriter& w, const DataViewFixture& view);

// A data-view section record after its kind code.
struct DataViewSectionFixture {
    SectionFixture section = {};
    int collection = -1;
    std::optional<QString> orderField = {};
    int sort = 0;
    std::vector<std::vector<FilterConditionRecord>> filters = {};
    std::optional<int> filterCount = {};
    std::vector<DataViewFixture> dataViews = {DataViewFixture{}};
    std::optional<int> dataViewCount = {};
};
void writeDataViewSection(AppFileWriter& w, const DataViewSectionFixture& section);

struct ShopSectionFixture {
    DataViewSectionFixture dataView = {};
    std::optional<QString> currency = QStringLiteral("EUR");
};
void writeShopSection(AppFileWriter& w, const ShopSectionFixture& shop);

SectionRecord record(const DataViewSectionFixture& f);
SectionRecord record(const ShopSectionFixture& f);

} // namespace testsupport
