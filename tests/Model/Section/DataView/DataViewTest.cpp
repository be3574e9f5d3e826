/*
 * Decodes single data view records: a kind byte, a common part (id, search box, header, top and
 * bottom bars) and a tail specific to the kind. Each test checks the fields read for that kind and
 * that the reader stops at the record's end without overrunning. SetUp registers two bars, Tabs
 * and Foot, with BarManager so bar names can resolve. DataView::make returns the view and reports
 * success through an out flag. The last test checks that AR views announce location use on the
 * main thread even when decoded on another thread.
 */
#include "Managers/BarManager.h"
#include "Model/Section/DataView/DataView.h"
#include "Utils/BinaryReader.h"
#include "support/DataViewWriter.h"
#include "support/LocationUsageRecorder.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>

using namespace player;
using namespace testsupport;

namespace {

class DataViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BarManager::sharedInstance().resetForTesting();
        // The bars are decoded from written bytes, so they are registered exactly as a decoded
        // file would register them.
        AppFileWriter w;
        writeBars(w, {{ColumnFixture{}, QStringLiteral("Tabs")}, {ColumnFixture{}, QStringLiteral("Foot")}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(BarManager::sharedInstance().decode(reader));
    }
    void TearDown() override { BarManager::sharedInstance().resetForTesting(); }

    // Reads the kind byte and the record as the section does; checks the reader ends at the record's end.
    static std::shared_ptr<DataView> decode(const DataViewFixture& f, bool expectOk = true)
    {
        AppFileWriter w;
        writeDataView(w, f);
        BinaryReader reader(w.data());
        bool ok = false;
        // The kind byte's mapped type is dereferenced, so every type byte used here must map to a
        // known type.
        auto view = DataView::make(*dataViewTypeFromRawValue(reader.readByte()), reader, &ok);
        EXPECT_EQ(ok, expectOk);
        if (expectOk) {
            EXPECT_EQ(reader.currentOffset(), w.size());
            EXPECT_FALSE(reader.overran());
        }
        return view;
    }

    static ColumnFixture textColumn(const QString& text)
    {
        return ColumnFixture{{}, {child(TextElementFixture{.ref = text})}};
    }
};

} // namespace

TEST_F(DataViewTest, EveryKindReadsItsTail)
{
    // One fixture carries every kind's tail fields. decode still demands an exact end, so each
    // kind must consume exactly what the writer emits for it.
    const DataViewFixture base{.id = QStringLiteral("v"), .container = textColumn("row"),
                               .image = {.ref = QStringLiteral("pic")}, .field = QStringLiteral("when"),
                               .locationField = QStringLiteral("loc"), .pinField = QStringLiteral("pin"),
                               .lat0 = 41.5f, .long0 = 2.25f, .zoomByte = 13, .zoomMinimum = 3,
                               .zoomMaximum = 18, .mapType = 2};
    auto of = [&](int type) {
        DataViewFixture f = base;
        f.type = type;
        return decode(f);
    };
    auto list = std::dynamic_pointer_cast<ListDataView>(of(0));
    ASSERT_TRUE(list && list->mainContainer);
    EXPECT_EQ(list->mainContainer->childs.size(), 1u);
    EXPECT_EQ(list->dataViewId, QStringLiteral("v"));
    // A fresh list view has no current row, shown as -1.
    EXPECT_EQ(list->actualRowId, -1);

    auto detail = std::dynamic_pointer_cast<DetailDataView>(of(1));
    ASSERT_TRUE(detail && detail->mainContainer);

    auto calendar = std::dynamic_pointer_cast<CalendarDataView>(of(2));
    ASSERT_TRUE(calendar && calendar->mainContainer);
    EXPECT_EQ(calendar->dateField, QStringLiteral("when"));

    auto online = std::dynamic_pointer_cast<OnlineMapDataView>(of(3));
    ASSERT_TRUE(online && online->mainContainer);
    EXPECT_EQ(online->locationField, QStringLiteral("loc"));
    EXPECT_EQ(online->pinField, QStringLiteral("pin"));
    EXPECT_EQ(online->lat0, 41.5f);
    EXPECT_EQ(online->long0, 2.25f);
    // Zoom is the byte minus one, so 13 gives 12. Map type 2 is hybrid.
    EXPECT_EQ(online->zoom, 12);
    EXPECT_EQ(online->zoomRange, (ZoomRange{3, 18}));
    EXPECT_EQ(online->mapType, MapType::hybrid);

    auto gallery = std::dynamic_pointer_cast<GalleryDataView>(of(6));
    ASSERT_TRUE(gallery && gallery->mainImage);
    EXPECT_EQ(gallery->mainImage->ref, QStringLiteral("pic"));

    auto osm = std::dynamic_pointer_cast<OSMMapDataView>(of(7));
    ASSERT_TRUE(osm && osm->mainContainer);
    EXPECT_EQ(osm->locationField, QStringLiteral("loc"));
    EXPECT_FALSE(osm->allowZoom); // the byte 13
    // The zoom range bytes 3 and 18 read the same way as for the online map.
    EXPECT_EQ(osm->zoomRange, (ZoomRange{3, 18}));

    auto web = std::dynamic_pointer_cast<WebDataView>(of(8));
    ASSERT_TRUE(web);
    EXPECT_EQ(web->field, QStringLiteral("when"));

    AppFileWriter none;
    BinaryReader reader(none.data());
    bool ok = true;
    // make yields no view for svgMap and sets ok to false, even with an empty reader.
    EXPECT_FALSE(DataView::make(DataViewType::svgMap, reader, &ok));
    EXPECT_FALSE(ok);
}

TEST_F(DataViewTest, CommonRecordSearchBoxHeaderAndBars)
{
    // An empty id reads as absent. Search flag 1 means a search box record follows.
    DataViewFixture f{.id = QString(), .searchFlag = 1};
    f.searchBox.filters = {{{QStringLiteral("name"), 0, QStringLiteral("{q}"), QStringLiteral("q")}}};
    f.header = HeaderFixture{.imageResource = 4};
    // Here positions 1 and 2 send a bar to the bottom list, while 0, 7 and -1 send it to the top.
    // Within each list the record's order is kept.
    f.bars = {{QStringLiteral("Tabs"), 0}, {QStringLiteral("Foot"), 7}, {QStringLiteral("Tabs"), -1},
              {QStringLiteral("Foot"), 1}, {QStringLiteral("Tabs"), 2}};
    auto view = decode(f);
    EXPECT_FALSE(view->dataViewId);
    EXPECT_TRUE(view->showSearch);
    ASSERT_TRUE(view->searchBox);
    EXPECT_EQ(view->searchBox->filters.size(), 1u);
    ASSERT_TRUE(view->header);
    EXPECT_EQ(view->header->imageResource, 4);
    const auto tabs = BarManager::sharedInstance().bar(QStringLiteral("Tabs"));
    const auto foot = BarManager::sharedInstance().bar(QStringLiteral("Foot"));
    EXPECT_EQ(view->topBars, (std::vector<std::shared_ptr<BarElement>>{tabs, foot, tabs}));
    EXPECT_EQ(view->bottomBars, (std::vector<std::shared_ptr<BarElement>>{foot, tabs}));

    // A search flag other than 1 means no search box follows; the count of bars is unsigned.
    DataViewFixture many{.searchFlag = 2};
    // With 200 entries, a signed count byte would read as -56, so all 200 must still be placed on
    // top.
    many.bars.assign(200, {QStringLiteral("Tabs"), 0});
    auto plain = decode(many);
    EXPECT_FALSE(plain->showSearch);
    EXPECT_FALSE(plain->searchBox);
    EXPECT_FALSE(plain->header);
    EXPECT_EQ(plain->topBars.size(), 200u);
}

TEST_F(DataViewTest, UnknownBarIsSkippedAndTheRecordReadToItsEnd)
{
    // A name that no bar has and an absent name are each logged and skipped; the absent one
    // appears as a dash in the message. The bars on either side are still placed and the container
    // is still read.
    for (const auto& name : {std::optional<QString>(QStringLiteral("Nope")), std::optional<QString>()}) {
        LogCapture log;
        DataViewFixture f{.bars = {{QStringLiteral("Tabs"), 0}, {name, 0}, {QStringLiteral("Foot"), 2}},
                          .container = textColumn("row")};
        auto view = std::dynamic_pointer_cast<ListDataView>(decode(f));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->topBars, (std::vector{BarManager::sharedInstance().bar(QStringLiteral("Tabs"))}));
        EXPECT_EQ(view->bottomBars, (std::vector{BarManager::sharedInstance().bar(QStringLiteral("Foot"))}));
        EXPECT_TRUE(view->mainContainer);
        EXPECT_EQ(log.messages().filter(QStringLiteral(" not found.")),
                  QStringList{QStringLiteral("Bar ") + name.value_or(QStringLiteral("-")) +
                              QStringLiteral(" not found.")});
    }
}

TEST_F(DataViewTest, BrokenTemplateFailsTheRecord)
{
    // The template child written by kindOnly(6) fails the template read. make still returns a
    // detail view alongside the false flag.
    auto view = decode({.type = 1, .container = ColumnFixture{{}, {kindOnly(6)}}}, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailDataView>(view));
}

TEST_F(DataViewTest, OnlineMapZoomAndMapType)
{
    struct Case {
        int zoomByte;
        int mapType;
        int zoom;
        MapType expected;
    };
    // Map type 4 is earth and 1 is satellite, while the unknown 5 and -1 fall back to roadmap.
    // Zoom is the byte minus one, and it is not clamped to a byte: -128 gives -129.
    for (const Case& c : {Case{1, 4, 0, MapType::earth}, Case{0, 5, -1, MapType::roadmap},
                          Case{127, -1, 126, MapType::roadmap}, Case{-128, 1, -129, MapType::satellite}}) {
        auto view = std::dynamic_pointer_cast<OnlineMapDataView>(
            decode({.type = 3, .zoomByte = c.zoomByte, .mapType = c.mapType}));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->zoom, c.zoom);
        EXPECT_EQ(view->mapType, c.expected);
    }
}

TEST_F(DataViewTest, OpenStreetMapDefaultsItsLocationField)
{
    // An empty location field defaults to location, and zoom byte 1 allows zooming.
    auto osm = std::dynamic_pointer_cast<OSMMapDataView>(decode({.type = 7, .locationField = QString(),
                                                                 .zoomByte = 1}));
    ASSERT_TRUE(osm);
    EXPECT_EQ(osm->locationField, QStringLiteral("location"));
    EXPECT_TRUE(osm->allowZoom);
}

TEST_F(DataViewTest, AugmentedRealityViewAnnouncesLocationUseOnTheMainThread)
{
    LocationUsageRecorder recorder;
    std::shared_ptr<DataView> read;
    // Both records are decoded on a worker thread, and the second names a missing bar. allOnMain
    // then shows that each announcement still reached the recorder on the main thread.
    std::thread loader([&] {
        read = decode({.type = 5, .container = textColumn("tile"), .locationField = QStringLiteral("loc")});
        decode({.type = 5, .bars = {{QStringLiteral("Nope"), 0}}});
    });
    loader.join();
    auto ar = std::dynamic_pointer_cast<ARMapDataView>(read);
    ASSERT_TRUE(ar && ar->mainContainer);
    EXPECT_EQ(ar->locationField, QStringLiteral("loc"));
    // One whose bar is missing is kept, and announces itself too.
    EXPECT_EQ(recorder.drain(), (QStringList{"ARMapDataView", "ARMapDataView"}));
    EXPECT_TRUE(recorder.allOnMain);
}
