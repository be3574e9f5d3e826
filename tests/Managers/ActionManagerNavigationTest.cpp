/*
 * Tests three navigation actions: section with a numeric id, back when nobody subscribes, and view
 * on a data-view section screen. SectionStack supplies the navigation controller and reports the
 * ids of the section screens on it. Sections come either from a written and decoded section table
 * or from info(), which builds an InfoSection directly.
 */
#include "Managers/ActionManager.h"

#include "Controllers/InfoSectionViewController.h"
#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Utils/BinaryReader.h"
#include "support/ActionRecorders.h"
#include "support/CollectionFixture.h"
#include "support/ResourceWriter.h"
#include "support/SectionStack.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A data-view section screen that records which data views it was asked for.
class DataViewSectionScreen : public platform::ViewController, public DataViewSectionActionable {
public:
    // Records each data-view id it is asked to push, with "-" when none is given.
    void push(const std::optional<QString>& dataViewId) override { pushed << dataViewId.value_or("-"); }
    QStringList pushed;
};

class ActionManagerNavigationTest : public ::testing::Test {
protected:
    static void handle(ActionType type, std::optional<QString> parameter = std::nullopt)
    {
        ActionManager::sharedInstance().handle(makeAction(type, std::move(parameter)));
    }
    // Builds an InfoSection with the given anchor flag, optional name and timer.
    static std::shared_ptr<Section> info(int id, bool anchor, std::optional<QString> name = std::nullopt,
                                         float timer = 0)
    {
        auto s = std::make_shared<InfoSection>(id);
        s->anchor = anchor;
        s->sectionName = name;
        s->timerTime = timer;
        return s;
    }

    SectionStack stack;
    SectionManager& sections = SectionManager::sharedInstance();
};

} // namespace

// Only a whole number, optionally with a leading "+", that matches a decoded section opens it.
// Letters, empty text, surrounding spaces, negatives, unknown ids, numbers too large for an int
// and an absent parameter all open nothing.
TEST_F(ActionManagerNavigationTest, SectionOpensTheSectionWhoseIdIsTheParameter)
{
    AppFileWriter w;
    writeSectionTable(w, {.records = {record(InfoSectionFixture{}), record(InfoSectionFixture{}),
                                      record(InfoSectionFixture{}), record(InfoSectionFixture{})}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(sections.decode(reader));

    for (const char* unusable : {"3a", "", " 3", "3 ", "99", "-1", "99999999999"}) {
        handle(ActionType::section, QString::fromLatin1(unusable));
        EXPECT_TRUE(stack.stackIds().empty()) << unusable;
    }
    handle(ActionType::section);
    handle(ActionType::section, QStringLiteral("+3"));
    EXPECT_EQ(stack.stackIds(), std::vector<int>{3});
    handle(ActionType::section, QStringLiteral("1"));
    ASSERT_FALSE(stack.stackIds().empty());
    EXPECT_EQ(stack.stackIds().back(), 1);
}

// Back pops to an ordinary anchor section below. For the named and the timed case below, the stack
// stays at [1, 2].
TEST_F(ActionManagerNavigationTest, BackWithoutSubscribersLeavesOnlyForAnOrdinarySectionBelow)
{
    struct Case {
        const char* name;
        std::shared_ptr<Section> below;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"ordinary section", info(1, true), {1}},
        {"splash section", info(1, true, QStringLiteral("splashfaldimore")), {1, 2}},
        {"timed section", info(1, true, std::nullopt, 2.5f), {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the root with no current section, so nothing is carried over from
        // the case before.
        stack.navigation->popToRootViewController(false);
        sections.setCurrentSection(nullptr);
        sections.openSection(c.below);
        sections.openSection(info(2, false));
        ASSERT_EQ(stack.stackIds(), std::vector<int>({1, 2}));
        handle(ActionType::back);
        EXPECT_EQ(stack.stackIds(), c.expected);
    }

    // The first section above the launch screen is never left.
    stack.navigation->popToRootViewController(false);
    sections.setCurrentSection(nullptr);
    sections.openSection(info(1, false));
    handle(ActionType::back);
    EXPECT_EQ(stack.stackIds(), std::vector<int>{1});
}

// The view parameter is a data-view id, optionally followed by one space and a row number that
// moves the current collection's cursor. A malformed row still pushes the data view but leaves the
// cursor where it is.
TEST_F(ActionManagerNavigationTest, ViewAsksTheDataViewSectionOnTopAndMovesTheCursorToAGivenRow)
{
    CollectionFixture fx;
    ASSERT_TRUE(CollectionFixture::sampleShop(QDateTime::currentSecsSinceEpoch()).write(fx.bundleCopy("shop")));
    AppFileWriter w;
    writeResourceTable(w, {ResourceFixture{.type = 7, .name = QStringLiteral("shop")}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(ResourceManager::sharedInstance().decode(reader));
    auto shop = std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(QStringLiteral("shop")));
    ASSERT_NE(shop, nullptr);
    shop->prepare();
    CollectionManager::setCurrent(shop);

    // Not on a data-view section screen: nothing, not even the cursor moves.
    handle(ActionType::view, QStringLiteral("list 2"));
    EXPECT_EQ(shop->currentPosition(), 0);

    auto screen = std::make_shared<DataViewSectionScreen>();
    stack.navigation->pushViewController(screen, false);
    handle(ActionType::view, QStringLiteral("list 2"));
    EXPECT_EQ(shop->currentPosition(), 2);
    for (const char* noRow : {"detail", "detail 1 x", "detail one", "detail  1"})
        handle(ActionType::view, QString::fromLatin1(noRow));
    EXPECT_EQ(shop->currentPosition(), 2);
    EXPECT_EQ(screen->pushed, QStringList({"list", "detail", "detail", "detail", "detail"}));
    // Clears the current collection so the next test starts without one.
    CollectionManager::resetForTesting();
}
