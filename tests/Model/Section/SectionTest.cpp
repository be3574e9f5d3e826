/*
 * Tests decoding of the base section record: anchor and orientation, the timer and splash rule,
 * background shading, style entries, bars, side buttons, floating images, the ads flag, and
 * copying. SetUp registers two bars, "Tabs" and "Footer", with the bar manager, because a record
 * names bars that must already exist. The decode helper writes a marker byte after the record, so
 * a successful decode must leave the reader on it. Failing cases skip that check and instead show
 * which fields were filled before the failure. A subclass shows how a section kind reads its own
 * style entries only when their count matches.
 */
#include "Managers/ActionManager.h"
#include "Managers/BarManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Config/Config.h"
#include "Model/Element/ImageElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/Section.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class SectionTest : public ::testing::Test {
protected:
    // Clears the static default style and rebuilds the bar manager, so no test sees another's
    // style or bars.
    void SetUp() override
    {
        Section::setDefaultStyle(std::nullopt);
        BarManager::sharedInstance().resetForTesting();
        AppFileWriter w;
        // Only bars decoded into the bar manager can be looked up by name from a section record.
        writeBars(w, {{ColumnFixture{}, QStringLiteral("Tabs")}, {ColumnFixture{}, QStringLiteral("Footer")}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(BarManager::sharedInstance().decode(reader));
    }
    void TearDown() override
    {
        // The default style is static, so it is cleared after tests that set it.
        Section::setDefaultStyle(std::nullopt);
        BarManager::sharedInstance().resetForTesting();
    }

    // Decodes the record followed by a marker byte; checks where the reader stops.
    static std::shared_ptr<Section> decode(const SectionFixture& f, bool expectOk = true, bool atEnd = true)
    {
        AppFileWriter w;
        writeSection(w, f);
        // A marker right after the record shows whether decode read exactly its own bytes.
        w.u8(0x7F);
        BinaryReader reader(w.data());
        auto section = std::make_shared<Section>(4);
        EXPECT_EQ(section->decode(reader), expectOk);
        // Failing decodes stop in the middle of the record, so callers turn this check off for
        // them.
        if (atEnd) {
            EXPECT_EQ(reader.readUnsignedByte(), 0x7F);
        }
        return section;
    }
};

} // namespace

TEST_F(SectionTest, AnchorAndOrientation)
{
    struct Case {
        int anchor;
        bool expectedAnchor;
        int orientation;
        SectionOrientation expected;
    };
    // Anchor 1 gives false, while 0 and 2 give true; orientation 7 gives portrait, 2 automatic and
    // 1 landscape.
    const Case cases[] = {{1, false, 7, SectionOrientation::portrait},
                          {0, true, 2, SectionOrientation::automatic},
                          {2, true, 1, SectionOrientation::landscape}};
    for (const auto& c : cases) {
        SectionFixture f;
        f.anchor = c.anchor;
        f.orientation = c.orientation;
        auto section = decode(f);
        EXPECT_EQ(section->anchor, c.expectedAnchor);
        EXPECT_EQ(section->orientation, c.expected);
        // The id comes from the constructor argument in the decode helper, not from the record.
        EXPECT_EQ(section->sectionId, 4);
        // Section actions exist even when the record has no side buttons.
        ASSERT_TRUE(section->sectionActions);
    }
}

TEST_F(SectionTest, TimerAndSplash)
{
    struct Case {
        std::optional<int> ms;
        int actionKind;
        float time;
        bool splash;
    };
    // Milliseconds become seconds, for example 1000 to 1.0 and 0x0080 (128) to 0.128; a section is
    // a splash only with a positive time and action kind 1, and with no timer there is no timer
    // action.
    const Case cases[] = {
        {1000, 1, 1.0f, true}, {0x0080, 1, 0.128f, true}, {0, 1, 0.0f, false},
        {500, 3, 0.5f, false}, {std::nullopt, 0, 0.0f, false},
    };
    for (const auto& c : cases) {
        // An absent timer is traced as -1.
        SCOPED_TRACE(c.ms.value_or(-1));
        SectionFixture f;
        f.timerMilliseconds = c.ms;
        f.timerAction = {c.actionKind, QStringLiteral("2")};
        auto section = decode(f);
        EXPECT_FLOAT_EQ(section->timerTime, c.time);
        EXPECT_EQ(section->isSplash(), c.splash);
        EXPECT_EQ(bool(section->timerAction), c.ms.has_value());
    }
}

TEST_F(SectionTest, BackgroundFromTheDefaultStyleOrTheRecord)
{
    SectionFixture f;
    f.background = 255;
    // 255 in the record means no value of its own; with no default style set the shading is -1.
    EXPECT_EQ(decode(f)->backgroundShading, -1);
    SectionStyle style;
    style.backgroundShading = 6;
    Section::setDefaultStyle(style);
    // With a default style, 255 takes the default's shading of 6.
    EXPECT_EQ(decode(f)->backgroundShading, 6);
    f.background = 3;
    // Any other record value, here 3, wins over the default.
    EXPECT_EQ(decode(f)->backgroundShading, 3);
}

TEST_F(SectionTest, StyleEntriesOfAPlainSectionAreSkipped)
{
    SectionFixture f;
    // A plain Section skips these four bytes and must still find the header written after them.
    f.styleEntries = QByteArray::fromHex("01020304");
    f.header = HeaderFixture{.imageResource = 7};
    auto section = decode(f);
    ASSERT_TRUE(section->header);
    EXPECT_EQ(section->header->imageResource, 7);
}

namespace {
// A kind with a style of three entries.
class StyledSection : public Section {
public:
    // The style entries read by this kind, in record order.
    std::vector<int> entries;

protected:
    bool decodeStyleEntries(BinaryReader& reader, int count) override
    {
        // Any count other than three goes to the base helper, which per the test logs one line
        // naming this kind and the count and moves the reader past the entries.
        if (count != 3)
            return skipMismatchedStyleEntries(reader, count, QStringLiteral("styled"));
        for (int i = 0; i < count; ++i)
            entries.push_back(reader.readByte());
        return true;
    }
};
} // namespace

TEST_F(SectionTest, KindsReadTheirStyleOnlyWhenTheCountMatches)
{
    // The first case has three entries and is read; the second has four and is skipped.
    for (const QByteArray& entries : {QByteArray::fromHex("0102FF"), QByteArray::fromHex("01020304")}) {
        LogCapture log;
        SectionFixture f;
        f.styleEntries = entries;
        f.header = HeaderFixture{.imageResource = 8};
        AppFileWriter w;
        writeSection(w, f);
        BinaryReader reader(w.data());
        StyledSection section;
        EXPECT_TRUE(section.decode(reader));
        // In both cases decoding consumes the whole record, so the header after the entries is
        // still found.
        EXPECT_EQ(reader.currentOffset(), w.size());
        ASSERT_TRUE(section.header);
        EXPECT_EQ(section.header->imageResource, 8);
        const bool matches = entries.size() == 3;
        const std::vector<int> expected = matches ? std::vector<int>{1, 2, -1} : std::vector<int>{};
        EXPECT_EQ(section.entries, expected);
        // The log line appears only when the count does not match.
        EXPECT_EQ(log.count(QStringLiteral("Unexpected number of style entries for styled: 4.")), matches ? 0 : 1);
    }
}

TEST_F(SectionTest, StyleEntriesPastTheEndFailTheRecord)
{
    AppFileWriter w;
    // The record announces more style entries than bytes follow, so the decode must fail rather
    // than read past the data.
    w.hex("00 00 00 FF FF 09 01 02");
    BinaryReader reader(w.data());
    Section section;
    EXPECT_FALSE(section.decode(reader));
}

TEST_F(SectionTest, HeaderFlagAboveOneReadsAHeader)
{
    AppFileWriter w;
    // The header flag here is 2, and any value above one is expected to read a header.
    w.hex("00 00 00 FF FF 00 02");
    writeSectionHeader(w, {.imageResource = 5});
    // The trailing bytes complete the record so the reader can end exactly at its end.
    w.hex("00 00 00");
    BinaryReader reader(w.data());
    Section section;
    EXPECT_TRUE(section.decode(reader));
    ASSERT_TRUE(section.header);
    EXPECT_EQ(section.header->imageResource, 5);
    EXPECT_EQ(reader.currentOffset(), w.size());
}

TEST_F(SectionTest, BarsGoAboveOrBelow)
{
    SectionFixture f;
    // Alignment 0 puts a bar on top and 1 or 2 below; bottom bars keep record order, and the same
    // bar can appear in both lists.
    f.bars = {{QStringLiteral("Tabs"), 0}, {QStringLiteral("Footer"), 2}, {QStringLiteral("Tabs"), 1}};
    auto section = decode(f);
    auto tabs = BarManager::sharedInstance().bar(QStringLiteral("Tabs"));
    auto footer = BarManager::sharedInstance().bar(QStringLiteral("Footer"));
    EXPECT_EQ(section->topBars, RecordList<BarElement>{tabs});
    EXPECT_EQ(section->bottomBars, (RecordList<BarElement>{footer, tabs}));
}

TEST_F(SectionTest, BarWithABadAlignmentIsDroppedWithALine)
{
    LogCapture log;
    SectionFixture f;
    // Alignment 5 is invalid: that bar is dropped with one log line, and the rest of the record
    // still decodes.
    f.bars = {{QStringLiteral("Tabs"), 5}, {QStringLiteral("Footer"), 0}};
    auto section = decode(f);
    EXPECT_EQ(log.count(QStringLiteral("Invalid bar alignment.")), 1);
    ASSERT_EQ(section->topBars.size(), 1u);
    EXPECT_EQ(section->topBars[0]->name, QStringLiteral("Footer"));
}

TEST_F(SectionTest, UnknownOrMissingBarFailsTheRecord)
{
    // The lowercase "tabs" matches no registered bar, and a missing name is tested as well.
    for (std::optional<QString> name : {std::optional<QString>(QStringLiteral("tabs")), std::optional<QString>()}) {
        SectionFixture f;
        f.bars = {{QStringLiteral("Tabs"), 0}, {name, 0}, {QStringLiteral("Footer"), 2}};
        f.floatingImages = {ImageElementFixture{}};
        f.ads = 1;
        // Bars read before the bad one stay on the section, but nothing after it is read: no
        // bottom bars, images or ads.
        auto section = decode(f, false, false);
        EXPECT_EQ(section->topBars.size(), 1u);
        EXPECT_TRUE(section->bottomBars.empty());
        EXPECT_TRUE(section->imageElements.empty());
        EXPECT_FALSE(section->showAds);
    }
}

TEST_F(SectionTest, BadSideButtonPositionFailsTheRecord)
{
    SectionFixture f;
    // Position 0 is accepted into the left actions, and position 4 fails the record before the
    // timer is read.
    f.sideButtons = {{0, 1, {}}, {4, 1, {}}};
    auto section = decode(f, false, false);
    EXPECT_EQ(section->sectionActions->leftActions.size(), 1u);
    EXPECT_FALSE(section->timerAction);
}

TEST_F(SectionTest, NoBarsForZeroOrNegativeCountsAndFloatingImages)
{
    AppFileWriter w;
    w.hex("00 00 00 FF FF 00 00 FD"); // ... bar count -3
    // A bar count of -3 reads as no bars; two floating images follow.
    w.i8(2);
    writeImageElement(w, {{}, 0, QStringLiteral("a")});
    writeImageElement(w, {{}, 0, QStringLiteral("b")});
    // Ads flag 2 leaves ads off.
    w.i8(2);
    BinaryReader reader(w.data());
    Section section;
    EXPECT_TRUE(section.decode(reader));
    EXPECT_EQ(reader.currentOffset(), w.size());
    ASSERT_EQ(section.imageElements.size(), 2u);
    EXPECT_EQ(section.imageElements[1]->ref, QStringLiteral("b"));
    EXPECT_FALSE(section.showAds);
}

TEST_F(SectionTest, AdsNeedTheRecordFlagAndTheConfiguration)
{
    struct Case {
        int flag;
        bool configured;
        bool expected;
    };
    // Ads are on only when the record flag is 1 and the configuration has ads.
    for (const auto& c : {Case{1, true, true}, Case{1, false, false}, Case{2, true, false}, Case{0, true, false}}) {
        Config::setHasAds(c.configured);
        SectionFixture f;
        f.ads = c.flag;
        EXPECT_EQ(decode(f)->showAds, c.expected) << c.flag << c.configured;
    }
    // Config is global, so it is reset after the loop.
    Config::resetForTesting();
}

TEST_F(SectionTest, SideButtonsTimerAndHeaderTogether)
{
    SectionFixture f;
    // Position 1 puts the button into the right actions.
    f.sideButtons = {{1, 5, {1, QStringLiteral("0")}}};
    f.timerMilliseconds = 2000;
    f.timerAction = {43, QStringLiteral("bye")};
    // Positional header fields; only the title is checked.
    f.header = HeaderFixture{-1, 2, 0, QStringLiteral("Title")};
    auto section = decode(f);
    ASSERT_EQ(section->sectionActions->rightActions.size(), 1u);
    EXPECT_EQ(section->sectionActions->rightActions[0].action->parameter, QStringLiteral("0"));
    EXPECT_EQ(section->timerAction->parameter, QStringLiteral("bye"));
    EXPECT_EQ(section->header->title, QStringLiteral("Title"));
}

TEST_F(SectionTest, CopySharesObjectsAndHasNoId)
{
    SectionFixture f;
    f.timerMilliseconds = 10;
    f.header = HeaderFixture{};
    f.bars = {{QStringLiteral("Tabs"), 0}};
    f.floatingImages = {ImageElementFixture{}};
    auto section = decode(f);
    section->sectionName = QStringLiteral("Home");
    // The copy keeps the name, gets id -1, and shares the header, timer action and section actions
    // with the source as the same objects.
    auto copy = section->copy();
    EXPECT_EQ(copy->sectionId, -1);
    EXPECT_EQ(copy->sectionName, QStringLiteral("Home"));
    EXPECT_EQ(copy->header, section->header);
    EXPECT_EQ(copy->timerAction, section->timerAction);
    EXPECT_EQ(copy->sectionActions, section->sectionActions);
    EXPECT_EQ(copy->topBars, section->topBars);
    EXPECT_EQ(copy->imageElements, section->imageElements);
}

TEST(SectionTypeTest, RawValues)
{
    // Raw values 0, 8, 16 and -1 give no type, while 9 and 50 map to rssReader and custom.
    EXPECT_FALSE(sectionTypeFromRawValue(8));
    EXPECT_FALSE(sectionTypeFromRawValue(0));
    EXPECT_FALSE(sectionTypeFromRawValue(16));
    EXPECT_FALSE(sectionTypeFromRawValue(-1));
    EXPECT_EQ(sectionTypeFromRawValue(50), SectionType::custom);
    EXPECT_EQ(sectionTypeFromRawValue(9), SectionType::rssReader);
    // caseName returns the enumerator's name as text.
    EXPECT_EQ(caseName(SectionType::rssReader), QStringLiteral("rssReader"));
}
