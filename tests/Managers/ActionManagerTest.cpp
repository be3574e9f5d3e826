/*
 * Tests ActionManager's subscriber registry, its list of actions, batching, and decoding of the
 * label block. The fixture resets the singleton around each test. subscribersOf turns the shared
 * pointers that subscribers returns into raw pointers so they can be compared. The registry keeps
 * one entry per subscriber and kind, in subscription order, and a returned snapshot shares
 * ownership of its subscribers. Batches hold added actions back until the outermost batch ends.
 */
#include "Managers/ActionManager.h"
#include "Model/Action/SectionActions.h"
#include "Utils/BinaryReader.h"
#include "support/ActionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;

namespace {

// A minimal Actionable that only counts handle calls, giving the registry a real object to hold.
struct Receiver : Actionable {
    void handle(const std::shared_ptr<Action>&) override { ++handled; }
    int handled = 0;
};

class ActionManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager().resetForTesting(); }
    void TearDown() override { manager().resetForTesting(); }
    static ActionManager& manager() { return ActionManager::sharedInstance(); }
    static std::vector<Actionable*> subscribersOf(std::vector<ActionType> types)
    {
        std::vector<Actionable*> out;
        // subscribers yields one entry per matching kind, so a subscriber of two requested kinds
        // appears twice.
        for (const auto& s : manager().subscribers(types))
            out.push_back(s.get());
        return out;
    }
};

} // namespace

TEST_F(ActionManagerTest, SubscribingTwiceKeepsOneEntryPerKind)
{
    auto view = std::make_shared<Receiver>();
    manager().subscribe(view, {ActionType::sms});
    // sms is requested again for the same view, and it must not gain a second sms entry.
    manager().subscribe(view, {ActionType::sms, ActionType::submit});
    EXPECT_EQ(subscribersOf({ActionType::sms}), std::vector<Actionable*>{view.get()});
    EXPECT_EQ(subscribersOf({ActionType::submit}), std::vector<Actionable*>{view.get()});
    EXPECT_EQ(subscribersOf({ActionType::sms, ActionType::submit}),
              (std::vector<Actionable*>{view.get(), view.get()}));
}

TEST_F(ActionManagerTest, OrderFollowsSubscription)
{
    auto a = std::make_shared<Receiver>();
    auto b = std::make_shared<Receiver>();
    manager().subscribe(a, {ActionType::filter});
    manager().subscribe(b, {ActionType::filter});
    EXPECT_EQ(subscribersOf({ActionType::filter}), (std::vector<Actionable*>{a.get(), b.get()}));
    manager().unsubscribe(a);
    // Subscribing again after unsubscribe puts a at the end, behind b.
    manager().subscribe(a, {ActionType::filter});
    EXPECT_EQ(subscribersOf({ActionType::filter}), (std::vector<Actionable*>{b.get(), a.get()}));
}

TEST_F(ActionManagerTest, UnsubscribeIsHarmlessAndSnapshotsStayValid)
{
    auto a = std::make_shared<Receiver>();
    auto stranger = std::make_shared<Receiver>();
    manager().subscribe(a, {ActionType::back});
    auto snapshot = manager().subscribers({ActionType::back});
    // Unsubscribing an object that never subscribed leaves the registry unchanged.
    manager().unsubscribe(stranger);
    EXPECT_EQ(subscribersOf({ActionType::back}), std::vector<Actionable*>{a.get()});

    std::weak_ptr<Receiver> weak = a;
    a.reset();
    // unsubscribe takes a raw pointer, which comes from the snapshot here because a has been
    // reset.
    manager().unsubscribe(snapshot.front().get());
    EXPECT_TRUE(subscribersOf({ActionType::back}).empty());
    // The snapshot still holds the subscriber it was taken with.
    ASSERT_FALSE(weak.expired());
    // The receiver is still alive, so calling it through the snapshot is valid.
    snapshot.front()->handle(nullptr);
    snapshot.clear();
    // Clearing the snapshot drops the last owner, which destroys the receiver.
    EXPECT_TRUE(weak.expired());
    // next was never subscribed, so no entry leaks across kinds.
    EXPECT_TRUE(subscribersOf({ActionType::next}).empty());
}

TEST_F(ActionManagerTest, AddActionKeepsEveryActionRead)
{
    AppFileWriter w;
    // Two actions are written back to back, and each addAction call reads one of them from the
    // shared reader.
    testsupport::writeAction(w, {.kind = 1, .parameter = QStringLiteral("3")});
    testsupport::writeAction(w, {.kind = 3});
    BinaryReader reader(w.data());
    auto first = manager().addAction(reader);
    auto second = manager().addAction(reader);
    EXPECT_EQ(first->parameter, QStringLiteral("3"));
    EXPECT_EQ(second->actionType, ActionType::back);
    EXPECT_EQ(manager().actions(), (std::vector<std::shared_ptr<Action>>{first, second}));
    // Together the two reads consume exactly the written data.
    EXPECT_EQ(reader.currentOffset(), w.size());
}

TEST_F(ActionManagerTest, BatchesHandActionsOverInOrderWhenTheyEndAndDiscardingOnesKeepNone)
{
    auto action = [](int parameter) { return std::make_shared<Action>(ActionType::section, QString::number(parameter)); };
    const auto before = action(0);
    // Added outside any batch, so it is handed over at once; it stays the only action while the
    // outer batch lives.
    manager().addAction(before);
    std::vector<std::shared_ptr<Action>> expected{before};
    {
        ActionManager::Batch outer;
        expected.push_back(action(1));
        manager().addAction(expected.back());
        {
            // Actions added under a discarding batch never reach the list, even inside an open
            // outer batch.
            const ActionManager::Batch checking(ActionManager::Batch::Mode::discard);
            manager().addAction(action(99));
        }
        {
            // Ending an inner batch hands over nothing; its action waits for the outer batch and
            // keeps its place after action 1.
            const ActionManager::Batch inner;
            expected.push_back(action(2));
            manager().addAction(expected.back());
        }
        expected.push_back(action(3));
        manager().addAction(expected.back());
        // Nothing is handed over while the outermost batch lives.
        EXPECT_EQ(manager().actions().size(), 1u);
    }
    // When the outer batch ends, actions 1, 2 and 3 follow before in the order they were added,
    // and 99 is absent.
    EXPECT_EQ(manager().actions(), expected);
}

TEST_F(ActionManagerTest, LabelsBlock)
{
    struct Case {
        const char* name;
        AppFileWriter bytes;
        QStringList labels;
        std::optional<QString> overload;
        std::optional<QString> cancel;
        int shading;
        qint64 consumed;
    };
    auto hex = [](const char* h) {
        AppFileWriter w;
        w.hex(h);
        return w;
    };
    std::vector<Case> cases;
    cases.push_back({"count 0", hex("00 05 06"), {}, {}, {}, -1, 1});
    cases.push_back({"negative count", hex("FE 05 06"), {}, {}, {}, -1, 1});
    // 02 05 06 00 "A" "B", then 00 for the next block.
    cases.push_back({"no trailer", hex("02 05 06 00 01 41 01 42 00"), {"A", "B"}, {}, {}, 5, 8});
    // ... then "More", cancel index 7 (beyond: first label), one more byte.
    cases.push_back({"trailer", hex("02 05 06 00 01 41 01 42 04 4D 6F 72 65 07 00 11"), {"A", "B"},
                     QStringLiteral("More"), QStringLiteral("A"), 5, 15});
    // An overload label of 128 bytes has a length byte that tests negative.
    {
        AppFileWriter w;
        w.hex("01 05 06 00 01 41");
        w.string(QString(128, QChar('x')));
        cases.push_back({"long overload", w, {"A"}, {}, {}, 5, 6});
    }
    // An empty label shortens the list; no label at all leaves no cancel label.
    cases.push_back({"no labels, trailer", hex("01 05 06 00 00 02 4F 4B 00 00"), {}, QStringLiteral("OK"),
                     std::nullopt, 5, 10});

    // Each case decodes on a freshly reset manager, and decode must report success even for counts
    // of zero or below. The consumed offset also fixes where the next block starts.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().resetForTesting();
        BinaryReader reader(c.bytes.data());
        EXPECT_TRUE(manager().decode(reader));
        EXPECT_EQ(manager().labels(), c.labels);
        EXPECT_EQ(manager().overloadLabel(), c.overload);
        EXPECT_EQ(manager().cancelLabel(), c.cancel);
        // The default shading is a static of SectionActions and is read after each decode; both
        // count cases expect -1.
        EXPECT_EQ(SectionActions::defaultShading(), c.shading);
        EXPECT_EQ(reader.currentOffset(), c.consumed);
    }
    // Read only after the loop, so it reflects the last case decoded.
    EXPECT_EQ(SectionActions::defaultFontShading(), 6);
}

TEST_F(ActionManagerTest, LabelsBlockFromWriter)
{
    AppFileWriter w;
    // The absent middle label is not listed in labels, and the decoded cancel label comes out as
    // Cancel.
    testsupport::writeActionLabels(w, {{QStringLiteral("Back"), std::nullopt, QStringLiteral("Cancel")},
                                       2, 3, QStringLiteral("More"), 1});
    BinaryReader reader(w.data());
    manager().decode(reader);
    EXPECT_EQ(manager().labels(), (QStringList{"Back", "Cancel"}));
    EXPECT_EQ(manager().cancelLabel(), QStringLiteral("Cancel"));
    EXPECT_EQ(SectionActions::defaultFontShading(), 3);
    EXPECT_EQ(reader.currentOffset(), w.size());
}
