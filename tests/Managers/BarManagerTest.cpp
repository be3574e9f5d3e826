/*
 * Tests how BarManager decodes a block of bars into its shared registry. Each bar record is a
 * column of child elements with an optional name. Every test resets the singleton before and after
 * it runs, because decode adds to the same instance that manager() returns to every test. The
 * cases cover empty counts, clashing names, nameless bars, blocks that end early or hold a broken
 * column, and deep copies.
 */
#include "Managers/BarManager.h"
#include "Model/Element/TextElement.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {
class BarManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager().resetForTesting(); }
    void TearDown() override { manager().resetForTesting(); }
    static BarManager& manager() { return BarManager::sharedInstance(); }
    // Decodes the writer's bytes through the shared manager. When end is given, it also reports
    // the reader's final offset, so a test can check that the whole block was consumed.
    static bool decode(const AppFileWriter& w, qint64* end = nullptr)
    {
        BinaryReader reader(w.data());
        bool ok = manager().decode(reader);
        if (end)
            *end = reader.currentOffset();
        return ok;
    }
};

// Builds a column whose only child is a text element carrying ref, so a test can tell which bar
// was kept by reading that ref back.
ColumnFixture columnWithText(const QString& ref)
{
    return {{}, {child(TextElementFixture{.ref = ref})}};
}
} // namespace

TEST_F(BarManagerTest, EmptyCounts)
{
    // An all-zero count and an all-ones count both decode successfully and leave the registry
    // empty.
    for (const char* hex : {"00 00", "FF FF"}) {
        AppFileWriter w;
        w.hex(hex);
        EXPECT_TRUE(decode(w));
        EXPECT_EQ(manager().count(), 0);
    }
}

TEST_F(BarManagerTest, LastBarOfANameWinsAndNamelessBarsAreDropped)
{
    LogCapture log;
    AppFileWriter w;
    // There are two bars named "Tabs", one without a name, and an empty "Other". The later "Tabs"
    // replaces the first, the nameless bar is logged once and dropped, and two bars remain.
    writeBars(w, {{columnWithText("first"), QStringLiteral("Tabs")},
                  {columnWithText("nameless"), std::nullopt},
                  {columnWithText("second"), QStringLiteral("Tabs")},
                  {ColumnFixture{}, QStringLiteral("Other")}});
    qint64 end = 0;
    EXPECT_TRUE(decode(w, &end));
    EXPECT_EQ(end, w.size());
    EXPECT_EQ(manager().count(), 2);
    EXPECT_EQ(log.count(QStringLiteral("BarElement without name.")), 1);
    auto tabs = manager().bar(QStringLiteral("Tabs"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(std::dynamic_pointer_cast<TextElement>(tabs->childs.at(0))->ref, QStringLiteral("second"));
    // Name lookup is case sensitive, so "tabs" finds nothing.
    EXPECT_FALSE(manager().bar(QStringLiteral("tabs")));
}

TEST_F(BarManagerTest, ABlockCutShortStopsAtItsEnd)
{
    LogCapture log;
    AppFileWriter w;
    writeBars(w, {{columnWithText("first"), QStringLiteral("Tabs")}});
    QByteArray bytes = w.data();
    bytes[0] = 0x7F; // 32767 bars announced, one present
    bytes[1] = char(0xFF);
    BinaryReader reader(bytes);
    // The announced count runs past the data, so decode fails. The one complete bar read before
    // the end stays registered, and no nameless-bar warning is logged.
    EXPECT_FALSE(manager().decode(reader));
    EXPECT_EQ(manager().count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("BarElement without name.")), 0);
}

TEST_F(BarManagerTest, ABrokenColumnFailsTheBlock)
{
    AppFileWriter w;
    // The first column holds a child of a kind the decoder rejects. The whole decode fails, and
    // that bar is never registered.
    writeBars(w, {{ColumnFixture{{}, {kindOnly(99)}}, QStringLiteral("Bad")}, {ColumnFixture{}, QStringLiteral("Ok")}});
    EXPECT_FALSE(decode(w));
    EXPECT_FALSE(manager().bar(QStringLiteral("Bad")));
}

TEST_F(BarManagerTest, CopyIsDeepAndKeepsTheName)
{
    AppFileWriter w;
    writeBars(w, {{columnWithText("x"), QStringLiteral("Tabs")}});
    decode(w);
    auto bar = manager().bar(QStringLiteral("Tabs"));
    auto copy = std::dynamic_pointer_cast<BarElement>(bar->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("Tabs"));
    ASSERT_EQ(copy->childs.size(), 1u);
    // The copy's child is a different pointer from the original's, so the children were copied
    // rather than shared.
    EXPECT_NE(copy->childs[0], bar->childs[0]);
}
