/*
 * Tests menu section records as built through the section table's menu builder with section id 4.
 * The leading layout byte picks the subclass, or fails the record with a log message. The resource
 * table holds a font at 0 and an image at 1, so style entries naming a font can be checked against
 * ones naming an image. The shared default style is set through MenuSection::setMenuDefaultStyle
 * before building. Tests then check how eight, ten and eleven style entries fill a section's
 * style, how 255 entries copy from the default, and how every option ends up carrying the
 * section's final style.
 */
#include "Managers/ResourceManager.h"
#include "Managers/SectionKinds.h"
#include "Managers/SectionManager.h"
#include "Model/Section/MenuSection.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/MenuWriter.h"
#include "support/ResourceTableLoader.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class MenuSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SectionManager::sharedInstance().resetForTesting();
        // 0: a font, 1: an image.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::font("f", "DejaVu Sans", "small"),
                                       ResourceFixture::image("i", "i.png")}));
    }
    void TearDown() override
    {
        SectionManager::sharedInstance().resetForTesting();
        ResourceManager::sharedInstance().resetForTesting();
    }

    // Builds the record through the section table's builder; checks it ends at the record's end.
    static BuiltSection build(const MenuSectionFixture& f, qint64* end = nullptr)
    {
        AppFileWriter w;
        writeMenuSection(w, f);
        BinaryReader reader(w.data());
        // The builder is looked up by section type and called with the reader and the section id,
        // as the section table would do it. When end is given, the caller checks the offset itself
        // instead of requiring the whole record to be read.
        BuiltSection built = (*SectionKinds::builder(SectionType::menu))(reader, 4);
        if (end) {
            *end = reader.currentOffset();
        } else {
            EXPECT_EQ(reader.currentOffset(), w.size());
        }
        return built;
    }

    static std::shared_ptr<MenuSection> menu(const MenuSectionFixture& f)
    {
        BuiltSection built = build(f);
        EXPECT_TRUE(built.decoded);
        return std::dynamic_pointer_cast<MenuSection>(built.section);
    }

    // A default style with every field set, so that 255 entries show what they copy.
    static MenuSectionStyle fullStyle()
    {
        // Every field holds a value that differs from a default-built style, so a field copied
        // from this default can be told apart from one left empty.
        return {1, 2, 3, 4, 5, 6, 0, 30, 0, 40, 7, 0, 8, 9, 10};
    }
};

} // namespace

TEST_F(MenuSectionTest, LayoutByteChoosesTheClass)
{
    MenuSectionFixture f;
    f.order = 9;
    // The second option is default-built and has no text. The first has an action and background
    // shadings 4 and -1.
    f.options = {{QStringLiteral("Home"), {1, QStringLiteral("3")}, 4, -1}, {}};
    for (int layout : {0, 1, 3}) {
        f.menuType = layout;
        auto section = menu(f);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->sectionId, 4);
        EXPECT_EQ(section->sectionType, SectionType::menu);
        // Exactly one subclass matches each layout: 0 gives basic, 1 gives list and 3 gives
        // horizontal.
        EXPECT_EQ(layout == 0, bool(std::dynamic_pointer_cast<BasicMenuSection>(section)));
        EXPECT_EQ(layout == 1, bool(std::dynamic_pointer_cast<ListMenuSection>(section)));
        EXPECT_EQ(layout == 3, bool(std::dynamic_pointer_cast<HorizontalMenuSection>(section)));
        EXPECT_EQ(section->order, 9);
        ASSERT_EQ(section->elements.size(), 2u);
        const auto& first = *section->elements[0];
        EXPECT_EQ(first.text, QStringLiteral("Home"));
        ASSERT_TRUE(first.action);
        EXPECT_EQ(first.action->parameter, QStringLiteral("3"));
        EXPECT_EQ(first.normalBackgroundShading, 4);
        EXPECT_EQ(first.pressedBackgroundShading, -1);
        // An option written without text decodes with no text value, not an empty string.
        EXPECT_FALSE(section->elements[1]->text);
    }
}

TEST_F(MenuSectionTest, UnknownLayoutFailsTheRecord)
{
    for (int layout : {2, 4, -1}) {
        LogCapture log;
        MenuSectionFixture f{.menuType = layout};
        qint64 end = 0;
        BuiltSection built = build(f, &end);
        EXPECT_FALSE(built.section);
        EXPECT_FALSE(built.decoded);
        // An unknown layout stops the build straight after the one byte that named it, with no
        // section made.
        EXPECT_EQ(end, 1); // only the layout byte
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid menu type")));
    }
}

TEST_F(MenuSectionTest, OptionCountOfZeroOrLessReadsNone)
{
    for (int count : {0, -1, -300}) {
        auto section = menu({.optionCount = count});
        ASSERT_TRUE(section);
        EXPECT_TRUE(section->elements.empty());
    }
}

TEST_F(MenuSectionTest, AnOptionCountPastTheEndOfTheFileFailsTheRecord)
{
    qint64 end = 0;
    // The record claims 32767 options but holds one, so reading runs out of data. The builder
    // still returns the section it made, marked as not decoded.
    BuiltSection built = build({.options = {{}}, .optionCount = 32767}, &end);
    EXPECT_FALSE(built.decoded);
    auto section = std::dynamic_pointer_cast<MenuSection>(built.section);
    ASSERT_TRUE(section);
    EXPECT_LE(section->elements.size(), 2u);
}

TEST_F(MenuSectionTest, OptionsCarryTheSectionsFinalStyle)
{
    // The default must be set before the build, because a section without style entries takes it
    // over at that point.
    MenuSection::setMenuDefaultStyle(fullStyle());
    MenuSectionFixture plain{.options = {{}, {}}};
    auto withDefault = menu(plain);
    EXPECT_EQ(withDefault->menuOverridenStyle, fullStyle());
    EXPECT_EQ(withDefault->elements[1]->style, fullStyle());

    MenuSectionFixture own = plain;
    // Eight entries: six shadings, then font 0, which is a font and is kept, then a round of 7.
    own.section.styleEntries = QByteArray::fromHex("0102030405060007");
    auto styled = menu(own);
    EXPECT_NE(styled->menuOverridenStyle, fullStyle());
    EXPECT_EQ(styled->menuOverridenStyle.round, 7);
    for (const auto& option : styled->elements)
        EXPECT_EQ(option->style, styled->menuOverridenStyle);

    // A later default does not reach sections already built.
    MenuSection::setMenuDefaultStyle(MenuSectionStyle());
    EXPECT_EQ(withDefault->menuOverridenStyle, fullStyle());
    EXPECT_EQ(withDefault->elements[0]->style, fullStyle());
}

TEST_F(MenuSectionTest, StyleLayoutsOfEightTenAndElevenEntries)
{
    const MenuSectionStyle d = fullStyle();
    struct Case {
        QByteArray entries;
        MenuSectionStyle expected;
    };
    // Each case gives the style entries and the style they should produce, with the default set to
    // fullStyle().
    const Case cases[] = {
        // Eight entries of 255 copy what the layout names and leave the rest empty.
        {QByteArray(8, '\xFF'),
         {.buttonBorderShading = d.buttonBorderShading,
          .fontShading = d.fontShading,
          .activeButtonShading = d.activeButtonShading,
          .activeFontShading = d.activeFontShading,
          .fontResource = d.fontResource,
          .round = d.round,
          .topShading = d.topShading,
          .bottomShading = d.bottomShading}},
        {QByteArray::fromHex("0B0C0D0E0F10FF0A0528"),
         {11, 12, 13, 14, 15, 16, d.fontResource, 10, 0, 40, 0, 0, 5}},
        {QByteArray::fromHex("0B0C0D0E0F10000A052807"), {11, 12, 13, 14, 15, 16, 0, 10, 0, 40, 7, 0, 5}},
        // 200 is a negative position (a transparent fill) and a negative number, not the default's.
        {QByteArray::fromHex("C8C8C8C8C8C8C8C8"),
         {.buttonBorderShading = -56,
          .fontShading = -56,
          .activeButtonShading = -56,
          .activeFontShading = -56,
          .fontResource = -1,
          .round = -56,
          .topShading = -56,
          .bottomShading = -56}},
        // A font entry naming an image resource gives no font.
        {QByteArray::fromHex("0000000000000100"),
         {.buttonBorderShading = 0, .fontShading = 0, .activeButtonShading = 0, .activeFontShading = 0,
          .fontResource = -1, .topShading = 0, .bottomShading = 0}},
    };
    MenuSection::setMenuDefaultStyle(d);
    for (const auto& c : cases) {
        MenuSectionFixture f;
        f.section.styleEntries = c.entries;
        EXPECT_EQ(menu(f)->menuOverridenStyle, c.expected) << c.entries.toHex().constData();
    }
}

TEST_F(MenuSectionTest, CountWithoutLayoutStepsOverItsEntries)
{
    MenuSection::setMenuDefaultStyle(fullStyle());
    LogCapture log;
    MenuSectionFixture f{.options = {{QStringLiteral("after")}}};
    // Nine entries fit none of the known layouts.
    f.section.styleEntries = QByteArray(9, '\x01');
    auto section = menu(f);
    EXPECT_TRUE(log.contains(QStringLiteral("Incorrect number of default styles.")));
    // The section gets a default-built style, not the fullStyle() default that was set. The nine
    // entries are still skipped, so the option behind them reads correctly.
    EXPECT_EQ(section->menuOverridenStyle, MenuSectionStyle());
    ASSERT_EQ(section->elements.size(), 1u);
    EXPECT_EQ(section->elements[0]->text, QStringLiteral("after"));
}

TEST_F(MenuSectionTest, StyleEntriesPastTheEndFailTheRecord)
{
    AppFileWriter w;
    MenuSectionFixture f;
    f.section.styleCount = 8;
    f.section.styleEntries = QByteArray(3, '\x01');
    // This writes the layout byte 0 by hand before the section body, as writeMenuSection would.
    w.i8(0);
    writeSection(w, f.section);
    // The record is cut inside its style entries.
    QByteArray cut = w.data().left(w.data().indexOf(QByteArray(3, '\x01')) + 3);
    BinaryReader reader(cut);
    BuiltSection built = (*SectionKinds::builder(SectionType::menu))(reader, 0);
    // The count claims 8 style entries and the record is cut after 3. The builder still gives a
    // section, but not a decoded one.
    EXPECT_TRUE(built.section);
    EXPECT_FALSE(built.decoded);
}
