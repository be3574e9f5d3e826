/*
 * Checks how the shared SectionManager decodes the block of per-kind default styles (menu,
 * calendar, feed and image map) and a section table holding every section kind. SetUp loads a
 * small resource table, a font at 0 and an image at 1, so records that name resources find them,
 * and TearDown resets both singletons. The styles helper appends a marker byte and, when decoding
 * succeeds, checks the reader stopped right before it. The tests cover decoded style values,
 * entries of 255, a menu block of the wrong size, the class and type built for each record code,
 * and records that fail the whole table.
 */
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Model/Section/ARCameraSection.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Model/Section/ImageMapSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/OnlineMapSection.h"
#include "Model/Section/RSSFeedSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Utils/BinaryReader.h"
#include "support/DataViewWriter.h"
#include "support/ImageMapWriter.h"
#include "support/LogCapture.h"
#include "support/MapWriter.h"
#include "support/MenuWriter.h"
#include "support/ResourceTableLoader.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class SectionKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is reset before the resources load; an ASSERT inside SetUp ends the test at
        // once if the resource table can't be read.
        manager().resetForTesting();
        // 0: a font, 1: an image.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::font("f", "DejaVu Sans", "small"),
                                       ResourceFixture::image("i", "i.png")}));
    }
    void TearDown() override
    {
        manager().resetForTesting();
        ResourceManager::sharedInstance().resetForTesting();
    }
    static SectionManager& manager() { return SectionManager::sharedInstance(); }

    // Decodes the block and checks the reader stopped right before a marker behind it.
    static bool decodeStyles(const DefaultStylesFixture& styles)
    {
        AppFileWriter w;
        writeDefaultStyles(w, styles);
        w.u8(0x7F);
        BinaryReader reader(w.data());
        const bool ok = manager().decodeDefaultStyles(reader);
        // Only a successful decode says where the reader stops, so the marker is checked only
        // then.
        if (ok) {
            EXPECT_EQ(reader.readUnsignedByte(), 0x7F);
        }
        return ok;
    }
};

} // namespace

TEST_F(SectionKindsTest, DefaultStylesOfTheKinds)
{
    DefaultStylesFixture styles;
    styles.menuEntries = QByteArray::fromHex("0B0C0D0E0F10000A052807");
    styles.calendarEntries = QByteArray(17, '\x02');
    // The last calendar entry is 200; read as a signed byte it becomes -56, the value the
    // selected-day font shading check expects.
    styles.calendarEntries[16] = char(200);
    styles.feedEntries = QByteArray::fromHex("010203000405");
    styles.imageMapEntries = QByteArray::fromHex("000203FEC8");
    ASSERT_TRUE(decodeStyles(styles));
    EXPECT_EQ(MenuSection::menuDefaultStyle(), (MenuSectionStyle{11, 12, 13, 14, 15, 16, 0, 10, 0, 40, 7, 0, 5}));
    const auto calendar = CalendarMenuSection::calendarMenuDefaultStyle();
    EXPECT_EQ(calendar.backgroundShading, 2);
    EXPECT_EQ(calendar.selectedDayBorderShading, 2);
    EXPECT_EQ(calendar.selectedDayFontShading, -56);
    EXPECT_EQ(RSSFeedSection::rssFeedDefaultStyle(), (RSSFeedSectionStyle{-1, 2, -1, 0, 4, 5}));
    EXPECT_EQ(ImageMapSection::imageMapDefaultStyle(), (ImageMapSectionStyle{0, 2, 3, -2, -56}));

    // A font entry naming no font gives none.
    styles.imageMapEntries = QByteArray::fromHex("0100000000");
    ASSERT_TRUE(decodeStyles(styles));
    // With an entry that names no font, the image map's font resource comes out as -1.
    EXPECT_EQ(ImageMapSection::imageMapDefaultStyle().fontResource, -1);
}

// An entry of 255 leaves its field as the style's default-constructed value, so with every entry
// at 255 each kind's style equals its default.
TEST_F(SectionKindsTest, DefaultStylesOf255AreEmpty)
{
    DefaultStylesFixture styles;
    // Ten menu entries are accepted here, as eleven are in the test above, while the next test
    // shows that 0, 9 and 12 are not.
    styles.menuEntries = QByteArray(10, '\xFF');
    styles.calendarEntries = QByteArray(17, '\xFF');
    styles.feedEntries = QByteArray(6, '\xFF');
    styles.imageMapEntries = QByteArray(5, '\xFF');
    ASSERT_TRUE(decodeStyles(styles));
    EXPECT_EQ(MenuSection::menuDefaultStyle(), MenuSectionStyle());
    EXPECT_EQ(CalendarMenuSection::calendarMenuDefaultStyle(), CalendarMenuSectionStyle());
    EXPECT_EQ(RSSFeedSection::rssFeedDefaultStyle(), RSSFeedSectionStyle());
    EXPECT_EQ(ImageMapSection::imageMapDefaultStyle(), ImageMapSectionStyle());
}

TEST_F(SectionKindsTest, MenuDefaultWithoutLayoutConsumesItsCount)
{
    for (int count : {0, 9, 12}) {
        // A non-default style is set first, so its return to the default shows the wrong-size
        // block reset it.
        MenuSection::setMenuDefaultStyle({.buttonShading = 3});
        LogCapture log;
        DefaultStylesFixture styles;
        styles.menuEntries = QByteArray(count, '\x01');
        ASSERT_TRUE(decodeStyles(styles)) << count;
        EXPECT_TRUE(log.contains(QStringLiteral("Incorrect number of default styles.")));
        EXPECT_EQ(MenuSection::menuDefaultStyle(), MenuSectionStyle());
        // The calendar block behind the menu entries still decodes, which shows the reader skipped
        // the menu entries by their given count and stayed in step.
        EXPECT_EQ(CalendarMenuSection::calendarMenuDefaultStyle().backgroundShading, 2);
    }
}

TEST_F(SectionKindsTest, TableWithEveryKind)
{
    // The records written here are indexed from 0, and the checks below find each one at its own
    // index.
    SectionTableFixture table{.startId = 2};
    // Menu types 0, 1 and 3 build three different classes, all with SectionType::menu.
    table.records = {
        record(InfoSectionFixture{}),
        record(WebSectionFixture{.url = QStringLiteral("https://example.org")}),
        record(VideoSectionFixture{}),
        record(MenuSectionFixture{.menuType = 0, .options = {{QStringLiteral("a")}}}),
        record(MenuSectionFixture{.menuType = 1}),
        record(MenuSectionFixture{.menuType = 3}),
        record(CalendarSectionFixture{.days = {{}}}),
        record(FeedSectionFixture{.url = QStringLiteral("https://example.org/rss")}),
        record(DataViewSectionFixture{.dataViews = {{.type = 0}, {.type = 3}, {.type = 5}, {.type = 6}}}),
        record(ShopSectionFixture{}),
        record(OnlineMapSectionFixture{.nodes = {{}}, .routes = {{.steps = {{}}}}}),
        record(ARCameraSectionFixture{.image = 1, .withImageFields = true}),
        record(ImageMapSectionFixture{.nodes = {{}}, .areas = {{}}, .routes = {{.steps = {{}}}}}),
        codeOnly(1),
        record(InfoSectionFixture{}),
    };
    AppFileWriter w;
    writeSectionTable(w, table);
    BinaryReader reader(w.data());
    ASSERT_TRUE(manager().decode(reader));
    // Decoding stops exactly at the end of the written bytes without overrunning, so every kind
    // consumed its whole record.
    EXPECT_EQ(reader.currentOffset(), w.size());
    EXPECT_FALSE(reader.overran());

    // The null pointer only carries the expected class T; the lambda checks the section at that id
    // casts to T and carries its id and type.
    auto is = [](int id, auto* kind, SectionType type) {
        using T = std::remove_pointer_t<decltype(kind)>;
        auto section = manager().sectionById(id);
        SCOPED_TRACE(id);
        // An ASSERT inside the lambda returns from the lambda only, so the checks for the
        // remaining ids still run.
        ASSERT_TRUE(std::dynamic_pointer_cast<T>(section));
        EXPECT_EQ(section->sectionId, id);
        EXPECT_EQ(section->sectionType, type);
    };
    is(0, (InfoSection*)nullptr, SectionType::info);
    is(1, (WebSection*)nullptr, SectionType::web);
    is(2, (VideoSection*)nullptr, SectionType::video);
    is(3, (BasicMenuSection*)nullptr, SectionType::menu);
    is(4, (ListMenuSection*)nullptr, SectionType::menu);
    is(5, (HorizontalMenuSection*)nullptr, SectionType::menu);
    is(6, (CalendarMenuSection*)nullptr, SectionType::calendar);
    is(7, (RSSFeedSection*)nullptr, SectionType::rssReader);
    is(8, (DataViewSection*)nullptr, SectionType::dataView);
    is(9, (ShopSection*)nullptr, SectionType::shop);
    is(10, (OnlineMapSection*)nullptr, SectionType::mapOnline);
    is(11, (ARCameraSection*)nullptr, SectionType::arCamera);
    is(12, (ImageMapSection*)nullptr, SectionType::mapBitmap);
    // The record with only a type code, at index 13, builds no section, which is why 15 records
    // give 14 sections.
    EXPECT_FALSE(manager().sectionById(13));
    is(14, (InfoSection*)nullptr, SectionType::info);
    EXPECT_EQ(manager().sections().size(), 14u);
    // The data view record must not build as a ShopSection, which the check at id 9 alone would
    // not show.
    EXPECT_FALSE(std::dynamic_pointer_cast<ShopSection>(manager().sectionById(8)));
    EXPECT_EQ(std::dynamic_pointer_cast<DataViewSection>(manager().sectionById(8))->dataViews.size(), 4u);
    // The AR camera's image field holds 1, the image loaded in SetUp.
    EXPECT_EQ(std::dynamic_pointer_cast<ARCameraSection>(manager().sectionById(11))->imageResource, 1);
}

TEST_F(SectionKindsTest, UnreadableRecordsFailTheTable)
{
    // A menu of type 2 and a data view list that starts with type 4 are records the decoder can't
    // read.
    const std::vector<SectionRecord> broken = {
        record(MenuSectionFixture{.menuType = 2}),
        record(DataViewSectionFixture{.dataViews = {{.type = 4}, {.type = 0}}}),
    };
    for (const auto& bad : broken) {
        manager().resetForTesting();
        LogCapture log;
        AppFileWriter w;
        // The bad record sits at index 1 between two readable ones, so the log names section 1.
        writeSectionTable(w, {.records = {record(InfoSectionFixture{}), bad, record(InfoSectionFixture{})}});
        BinaryReader reader(w.data());
        EXPECT_FALSE(manager().decode(reader));
        // Decoding stops at the failure, so the record at index 2 is never reached and builds no
        // section.
        EXPECT_FALSE(manager().sectionById(2));
        EXPECT_TRUE(log.contains(QStringLiteral("Could not decode section 1.")));
    }
}
