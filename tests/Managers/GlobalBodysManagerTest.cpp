/*
 * Tests GlobalBodysManager's decoding of a counted block of global bodies into its shared list.
 * Each body is a column of child elements, and the list keeps file order with lookup by zero-based
 * index. The singleton is reset before and after each test, because decode and every lookup go
 * through the same shared instance.
 */
#include "Managers/GlobalBodysManager.h"
#include "Model/Element/TextElement.h"
#include "Utils/BinaryReader.h"
#include "support/ElementWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {
class GlobalBodysManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager().resetForTesting(); }
    void TearDown() override { manager().resetForTesting(); }
    static GlobalBodysManager& manager() { return GlobalBodysManager::sharedInstance(); }
};
} // namespace

TEST_F(GlobalBodysManagerTest, EmptyCountsConsumeTwoBytes)
{
    // The trailing byte after the two-byte count checks that an empty block stops right after its
    // count.
    for (const char* hex : {"00 00 7F", "FF FF 7F"}) {
        AppFileWriter w;
        w.hex(hex);
        BinaryReader reader(w.data());
        EXPECT_TRUE(manager().decode(reader));
        EXPECT_TRUE(manager().bodys().empty());
        EXPECT_EQ(reader.currentOffset(), 2);
    }
}

TEST_F(GlobalBodysManagerTest, BodiesInFileOrder)
{
    AppFileWriter w;
    writeGlobalBodies(w, {ColumnFixture{{}, {child(TextElementFixture{.ref = QStringLiteral("first")})}},
                          ColumnFixture{{}, {}},
                          ColumnFixture{{}, {child(TextElementFixture{.ref = QStringLiteral("third")})}}});
    BinaryReader reader(w.data());
    EXPECT_TRUE(manager().decode(reader));
    EXPECT_EQ(reader.currentOffset(), w.size());
    ASSERT_EQ(manager().bodys().size(), 3u);
    // Index 1 is the empty middle column. Index 3 is past the end and -1 is negative, so both
    // return nothing.
    EXPECT_FALSE(manager().body(1)->hasChilds());
    auto text = std::dynamic_pointer_cast<TextElement>(manager().body(2)->childs.at(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->ref, QStringLiteral("third"));
    EXPECT_FALSE(manager().body(3));
    EXPECT_FALSE(manager().body(-1));
}

TEST_F(GlobalBodysManagerTest, ABlockCutShortStopsAtItsEnd)
{
    AppFileWriter w;
    writeGlobalBodies(w, {ColumnFixture{}});
    QByteArray bytes = w.data();
    bytes[0] = 0x7F; // 32767 bodies announced, one present
    bytes[1] = char(0xFF);
    BinaryReader reader(bytes);
    EXPECT_FALSE(manager().decode(reader));
    // The announced count runs past the data, so decode fails. The test only bounds how many
    // bodies remain afterwards.
    EXPECT_LE(manager().bodys().size(), 2u);
}

TEST_F(GlobalBodysManagerTest, ABrokenBodyFailsTheBlock)
{
    AppFileWriter w;
    writeGlobalBodies(w, {ColumnFixture{{}, {kindOnly(10)}}, ColumnFixture{}});
    BinaryReader reader(w.data());
    // The first body holds a child of a kind the decoder rejects, so decode fails and the list is
    // left with one entry.
    EXPECT_FALSE(manager().decode(reader));
    EXPECT_EQ(manager().bodys().size(), 1u);
}
