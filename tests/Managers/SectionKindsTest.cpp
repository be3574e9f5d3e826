#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/RSSFeedSection.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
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
        if (ok)
            EXPECT_EQ(reader.readUnsignedByte(), 0x7F);
        return ok;
    }
};

} // namespace

TEST_F(SectionKindsTest, DefaultStylesOfTheKinds)
{
    DefaultStylesFixture styles;
    styles.menuEntries = QByteArray::fromHex("0B0C0D0E0F10000A052807");
    styles.calendarEntries = QByteArray(17, '\x02');
    styles.calendarEntries[16] = char(200);
    styles.feedEntries = QByteArray::fromHex("010203000405");
    ASSERT_TRUE(decodeStyles(styles));
    EXPECT_EQ(MenuSection::menuDefaultStyle(), (MenuSectionStyle{11, 12, 13, 14, 15, 16, 0, 10, 0, 40, 7, 0, 5}));
    const auto calendar = CalendarMenuSection::calendarMenuDefaultStyle();
    EXPECT_EQ(calendar.backgroundShading, 2);
    EXPECT_EQ(calendar.selectedDayBorderShading, 2);
    EXPECT_EQ(calendar.selectedDayFontShading, -56);
    EXPECT_EQ(RSSFeedSection::rssFeedDefaultStyle(), (RSSFeedSectionStyle{-1, 2, -1, 0, 4, 5}));
}

TEST_F(SectionKindsTest, DefaultStylesOf255AreEmpty)
{
    DefaultStylesFixture styles;
    styles.menuEntries = QByteArray(10, '\xFF');
    styles.calendarEntries = QByteArray(17, '\xFF');
    styles.feedEntries = QByteArray(6, '\xFF');
    ASSERT_TRUE(decodeStyles(styles));
    EXPECT_EQ(MenuSection::menuDefaultStyle(), MenuSectionStyle());
    EXPECT_EQ(CalendarMenuSection::calendarMenuDefaultStyle(), CalendarMenuSectionStyle());
    EXPECT_EQ(RSSFeedSection::rssFeedDefaultStyle(), RSSFeedSectionStyle());
}

TEST_F(SectionKindsTest, MenuDefaultWithoutLayoutConsumesItsCount)
{
    for (int count : {0, 9, 12}) {
        MenuSection::setMenuDefaultStyle({.buttonShading = 3});
        LogCapture log;
        DefaultStylesFixture styles;
        styles.menuEntries = QByteArray(count, '\x01');
        ASSERT_TRUE(decodeStyles(styles)) << count;
        EXPECT_TRUE(log.contains(QStringLiteral("Incorrect number of default styles.")));
        EXPECT_EQ(MenuSection::menuDefaultStyle(), MenuSectionStyle());
        EXPECT_EQ(CalendarMenuSection::calendarMenuDefaultStyle().backgroundShading, 2);
    }
}
