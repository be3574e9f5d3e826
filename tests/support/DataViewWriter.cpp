/*
 * Writes data views, data-view sections and shop sections in the player's byte order: a section is
 * its base record, collection, sort and filters, then each view as a kind byte, the common record
 * and its kind's tail.
 */
#include "support/DataViewWriter.h"

namespace testsupport {

void writeDataViewRecord(AppFileWriter& w, const DataViewFixture& f)
{
    w.string(f.id).i8(f.searchFlag);
    if (f.searchFlag == 1)
        writeSearchBox(w, f.searchBox);
    w.i8(f.header ? 1 : 0);
    if (f.header)
        writeSectionHeader(w, *f.header);
    w.u8(f.barCount.value_or(int(f.bars.size())));
    for (const auto& bar : f.bars)
        w.string(bar.name).i8(bar.alignment);

    // Only the tail of the view's kind follows: kind 6 writes an image element in place of a
    // column, kind 8 only its field, and any other value writes nothing.
    switch (f.type) {
    case 0:
    case 1:
        writeColumn(w, f.container);
        break;
    case 2:
        w.string(f.field);
        writeColumn(w, f.container);
        break;
    case 3:
    case 7:
        w.string(f.locationField).string(f.pinField).f32(f.lat0).f32(f.long0);
        w.i8(f.zoomByte).i8(f.zoomMinimum).i8(f.zoomMaximum).i8(f.mapType);
        writeColumn(w, f.container);
        break;
    case 5:
        w.string(f.locationField).string(f.pinField);
        writeColumn(w, f.container);
        break;
    case 6:
        writeImageElement(w, f.image);
        break;
    case 8:
        w.string(f.field);
        break;
    default:
        break;
    }
}

void writeDataView(AppFileWriter& w, const DataViewFixture& f)
{
    w.i8(f.type);
    // Kind 4 and bytes outside 0 to 8 get their kind byte alone, with no record.
    if (f.type >= 0 && f.type <= 8 && f.type != 4)
        writeDataViewRecord(w, f);
}

void writeDataViewSection(AppFileWriter& w, const DataViewSectionFixture& f)
{
    writeSection(w, f.section);
    w.i16(f.collection).string(f.orderField).i8(f.sort);
    w.i8(f.filterCount.value_or(int(f.filters.size())));
    for (const auto& conditions : f.filters)
        writeCollectionFilter(w, conditions);
    w.i8(f.dataViewCount.value_or(int(f.dataViews.size())));
    for (const auto& view : f.dataViews)
        writeDataView(w, view);
}

void writeShopSection(AppFileWriter& w, const ShopSectionFixture& f)
{
    writeDataViewSection(w, f.dataView);
    w.string(f.currency);
}

SectionRecord record(const DataViewSectionFixture& f)
{
    // The lambda captures the fixture by value, so the record can be written after the caller's
    // fixture is gone.
    return {11, [f](AppFileWriter& w) { writeDataViewSection(w, f); }};
}

SectionRecord record(const ShopSectionFixture& f)
{
    return {15, [f](AppFileWriter& w) { writeShopSection(w, f); }};
}

} // namespace testsupport
