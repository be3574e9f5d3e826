/*
 * Checks SectionActions decoding against hand-written bytes and against writer-built entries.
 * decode fills leftActions and rightActions from a counted list, and make builds the same from a
 * reader. A failure keeps the entries read before it and leaves the reader just past the byte that
 * failed.
 */
#include "Model/Action/SectionActions.h"
#include "Utils/BinaryReader.h"
#include "support/ActionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;

TEST(SectionActionsTest, ByteLevelCases)
{
    struct Case {
        const char* hex;
        bool result;
        size_t left;
        size_t right;
        qint64 consumed;
    };
    // Each row gives the input bytes, the expected decode result, both list sizes and how many
    // bytes the reader must have consumed; the failing row still consumes two bytes, so a failure
    // does not rewind the reader.
    const Case cases[] = {
        {"00", true, 0, 0, 1},
        {"02 01 05 00 00 03 00", true, 1, 1, 7},
        {"FF", true, 0, 0, 1},
        {"01 02 09 09", false, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        AppFileWriter w;
        w.hex(c.hex);
        BinaryReader reader(w.data());
        SectionActions actions;
        EXPECT_EQ(actions.decode(reader), c.result);
        EXPECT_EQ(actions.leftActions.size(), c.left);
        EXPECT_EQ(actions.rightActions.size(), c.right);
        EXPECT_EQ(reader.currentOffset(), c.consumed);
    }
}

TEST(SectionActionsTest, EntriesKeepTheirSideAndOrder)
{
    AppFileWriter w;
    // Each entry is position, label id and action; position 1 lands in rightActions and 0 in
    // leftActions, and each list keeps the written order.
    testsupport::writeSectionActions(w, {{1, 5, {}},
                                         {0, 3, {.kind = 1, .parameter = QStringLiteral("2")}},
                                         {1, 7, {.kind = 3}},
                                         {0, 4, {43, QStringLiteral("hi")}}});
    BinaryReader reader(w.data());
    auto actions = SectionActions::make(reader);
    // The reader ends at the whole size, so make reads every entry and nothing beyond.
    EXPECT_EQ(reader.currentOffset(), w.size());
    ASSERT_EQ(actions->rightActions.size(), 2u);
    ASSERT_EQ(actions->leftActions.size(), 2u);
    EXPECT_EQ(actions->rightActions[0].labelId, 5);
    EXPECT_EQ(actions->rightActions[0].action->actionType, ActionType::noOperation);
    EXPECT_EQ(actions->rightActions[1].action->actionType, ActionType::back);
    EXPECT_EQ(actions->leftActions[0].labelId, 3);
    EXPECT_EQ(actions->leftActions[0].action->parameter, QStringLiteral("2"));
    EXPECT_EQ(actions->leftActions[1].action->parameter, QStringLiteral("hi"));
}

TEST(SectionActionsTest, EntriesBeforeABadPositionStay)
{
    AppFileWriter w;
    testsupport::writeSectionActions(w, {{0, 1, {}}, {7, 2, {}}});
    BinaryReader reader(w.data());
    SectionActions actions;
    EXPECT_FALSE(actions.decode(reader));
    EXPECT_EQ(actions.leftActions.size(), 1u);
    EXPECT_EQ(reader.currentOffset(), 1 + 3 + 1); // count, first entry, bad position
}
