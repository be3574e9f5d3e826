/*
 * Decodes data view sections, and the shop section built on them, against a resource table with an
 * image at 0 and a collection at 1. The tests check the collection link, the sort order, the
 * filter groups and the list of data views, whose first entry becomes the start view. decode is a
 * template over the writer and section type: it checks the success flag and, on success, that the
 * reader stopped at the writer's end. LocationUsageRecorder captures location-use announcements
 * and LogCapture captures logged errors.
 */
#include "Managers/BarManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Utils/BinaryReader.h"
#include "support/DataViewWriter.h"
#include "support/LocationUsageRecorder.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class DataViewSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No bars are registered here, so every bar name in these records is unknown.
        BarManager::sharedInstance().resetForTesting();
        // 0: an image, 1: a collection.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::image("i", "i.png"),
                                       ResourceFixture{.type = 7, .name = QStringLiteral("items")}}));
    }
    void TearDown() override { ResourceManager::sharedInstance().resetForTesting(); }

    // The writer and its fixture type come in together, so ShopSection reuses the same checks with
    // writeShopSection.
    template <class T, class F>
    static std::shared_ptr<T> decode(void (*writer)(AppFileWriter&, const F&), const F& f, bool expectOk = true)
    {
        AppFileWriter w;
        writer(w, f);
        BinaryReader reader(w.data());
        auto section = std::make_shared<T>(5);
        EXPECT_EQ(section->decode(reader), expectOk);
        if (expectOk) {
            EXPECT_EQ(reader.currentOffset(), w.size());
        }
        return section;
    }
    static std::shared_ptr<DataViewSection> decode(const DataViewSectionFixture& f, bool expectOk = true)
    {
        return decode<DataViewSection>(writeDataViewSection, f, expectOk);
    }

    TestHome home;
};

} // namespace

TEST_F(DataViewSectionTest, FieldsFiltersAndDataViews)
{
    // Sort byte 2 reads as descending. The filters form two groups, of one and two conditions.
    DataViewSectionFixture f{.collection = 1, .orderField = QStringLiteral("name"), .sort = 2};
    f.filters = {{{QStringLiteral("price"), 2, QStringLiteral("10")}},
                 {{QStringLiteral("a"), 1, QStringLiteral("x")}, {QStringLiteral("b"), 1, QStringLiteral("y")}}};
    // Types 0, 1 and 8 give list, detail and web views. Two views share the id same, and lookup
    // returns the first of them, at index 1.
    f.dataViews = {{.type = 0, .id = QStringLiteral("list")}, {.type = 1, .id = QStringLiteral("same")},
                   {.type = 8, .id = QStringLiteral("same")}};
    auto section = decode(f);
    EXPECT_EQ(section->sectionType, SectionType::dataView);
    EXPECT_EQ(section->collectionResource, 1);
    // collection() resolves the stored position through ResourceManager, so it must return the
    // same shared object.
    EXPECT_EQ(section->collection(), ResourceManager::sharedInstance().resource(1));
    EXPECT_EQ(section->orderField, QStringLiteral("name"));
    EXPECT_EQ(section->orderType, CollectionSort::descending);
    ASSERT_EQ(section->filters.size(), 2u);
    EXPECT_EQ(section->filters[1]->conditions.size(), 2u);
    ASSERT_EQ(section->dataViews.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ListDataView>(section->dataViews[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailDataView>(section->dataViews[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<WebDataView>(section->dataViews[2]));
    EXPECT_EQ(section->startDataView, section->dataViews[0]);
    EXPECT_EQ(section->dataView(QStringLiteral("same")), section->dataViews[1]);
    EXPECT_FALSE(section->dataView(QStringLiteral("other")));
}

TEST_F(DataViewSectionTest, LookupByAbsentIdFindsNothing)
{
    // The first view has no id, and looking up nullopt returns nothing rather than matching it.
    auto section = decode({.dataViews = {{.type = 0}, {.type = 1, .id = QStringLiteral("d")}}});
    EXPECT_FALSE(section->dataViews[0]->dataViewId);
    EXPECT_FALSE(section->dataView(std::nullopt));
    EXPECT_EQ(section->startDataView, section->dataViews[0]);
}

TEST_F(DataViewSectionTest, CollectionPositionMustNameACollection)
{
    // Only position 1 holds a collection. -1, 0 (the image), 2 and 300 (past the table) all store
    // -1 and resolve to no collection.
    for (int position : {-1, 0, 2, 300}) {
        auto section = decode({.collection = position});
        EXPECT_EQ(section->collectionResource, -1);
        EXPECT_FALSE(section->collection());
    }
}

TEST_F(DataViewSectionTest, CountsOfZeroOrLessReadNothing)
{
    for (int count : {0, -1, -128}) {
        // Negative counts down to -128 read as no entries, and with no views there is no start
        // view.
        auto section = decode({.filterCount = count, .dataViews = {}, .dataViewCount = count});
        EXPECT_TRUE(section->filters.empty());
        EXPECT_TRUE(section->dataViews.empty());
        EXPECT_FALSE(section->startDataView);
    }
}

TEST_F(DataViewSectionTest, DistanceSortAnnouncesLocationUse)
{
    struct Case {
        std::optional<QString> field;
        int sort;
        CollectionSort expected;
        bool posts;
    };
    // Sort bytes 3 and 4 read as closer and far. They announce location use only with a non-empty
    // order field, so an empty field still sorts closer but posts nothing. Ascending posts
    // nothing, and the unknown 9 reads as none.
    const Case cases[] = {
        {QStringLiteral("location"), 3, CollectionSort::closer, true},
        {QStringLiteral("location"), 4, CollectionSort::far, true},
        {QString(), 3, CollectionSort::closer, false},
        {QStringLiteral("location"), 1, CollectionSort::ascending, false},
        {QStringLiteral("location"), 9, CollectionSort::none, false},
    };
    for (const auto& c : cases) {
        // A fresh recorder per case, so each drain sees only that case's announcements.
        LocationUsageRecorder recorder;
        auto section = decode({.orderField = c.field, .sort = c.sort});
        EXPECT_EQ(section->orderType, c.expected);
        const QStringList expected = c.posts ? QStringList{"DataView location order type"} : QStringList{};
        EXPECT_EQ(recorder.drain(), expected);
    }
}

TEST_F(DataViewSectionTest, UnreadableDataViewsFailTheSection)
{
    struct Case {
        std::vector<DataViewFixture> views;
        const char* message;
        size_t kept;
    };
    // Type 4 logs Unknown, while 12 and -1 log Invalid. In each case the section fails and keeps
    // no views, not even the list view written after type 4.
    const Case cases[] = {
        {{{.type = 4}, {.type = 0}}, "Unknown DataView type.", 0},
        {{{.type = 12}}, "Invalid DataView type.", 0},
        {{{.type = -1}}, "Invalid DataView type.", 0},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto section = decode({.dataViews = c.views}, false);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message)));
        EXPECT_EQ(section->dataViews.size(), c.kept);
        EXPECT_EQ(bool(section->startDataView), c.kept > 0);
    }
}

TEST_F(DataViewSectionTest, ADataViewsMissingBarCostsOnlyThatEntry)
{
    LogCapture log;
    // The list view whose bar is missing is still kept, just without that bar, and the detail view
    // after it reads normally, so the section succeeds.
    auto section = decode({.dataViews = {{.type = 8}, {.type = 0, .bars = {{QStringLiteral("Nope"), 0}}}, {.type = 1}}});
    EXPECT_TRUE(log.contains(QStringLiteral("Bar Nope not found.")));
    ASSERT_EQ(section->dataViews.size(), 3u);
    EXPECT_TRUE(section->dataViews[1]->topBars.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailDataView>(section->dataViews[2]));
}

TEST_F(DataViewSectionTest, ShopReadsItsCurrencyLast)
{
    // The shop record is a data view section followed by a currency. An empty currency reads
    // absent. A failure in the data view part stops before the currency and keeps no views.
    auto shop = decode<ShopSection>(writeShopSection, ShopSectionFixture{});
    EXPECT_EQ(shop->sectionType, SectionType::shop);
    EXPECT_EQ(shop->currency, QStringLiteral("EUR"));
    EXPECT_TRUE(shop->startDataView);

    EXPECT_FALSE(decode<ShopSection>(writeShopSection, ShopSectionFixture{.currency = QString()})->currency);

    ShopSectionFixture broken;
    broken.dataView.section.bars = {{QStringLiteral("Nope"), 0}};
    auto failed = decode<ShopSection>(writeShopSection, broken, false);
    EXPECT_FALSE(failed->currency);
    EXPECT_TRUE(failed->dataViews.empty());
}
