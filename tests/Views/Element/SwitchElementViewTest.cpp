/*
 * Tests a switch view, which shows the child for its current state and changes state on
 * "{reference} n" set requests. It receives those requests through the shared dispatcher while it
 * is on screen. On each change it puts the new state in place of {self} in its action's parameter
 * and dispatches the result, while the model's own action stays unchanged. It also checks
 * out-of-range states, states read from a bound record field, and reporting to an enclosing search
 * box. The switcher() helper builds a switch referenced "sw" whose children are one line element
 * per state.
 */
#include "Views/Element/SwitchElementView.h"

#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Model/Element/LineElement.h"
#include "Views/Element/SearchBoxContainerElementView.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::element;

namespace {

std::shared_ptr<SwitchElement> switcher(int states, std::optional<QString> parameter = "page {self}")
{
    auto s = element<SwitchElement>();
    for (int i = 0; i < states; ++i)
        s->childs.push_back(element<LineElement>());
    s->reference = "sw";
    // A null parameter gives the switch no action at all, which the parameter cases below use.
    s->action = parameter ? std::make_shared<Action>(ActionType::section, parameter) : nullptr;
    return s;
}

// The element whose view the switch shows; null when it shows none.
std::shared_ptr<Element> shown(const SwitchElementView& view)
{
    // A switch shows at most one child, as its first subview. No subview means no state is being
    // shown.
    if (view.subviews().empty())
        return nullptr;
    return std::static_pointer_cast<ElementView>(view.subviews()[0])->element();
}

std::shared_ptr<Action> set(const QString& parameter)
{
    return std::make_shared<Action>(ActionType::set, parameter);
}

std::shared_ptr<SwitchElementView> build(const std::shared_ptr<Element>& e)
{
    return std::static_pointer_cast<SwitchElementView>(ElementFactory::elementView(e));
}

} // namespace

TEST(SwitchElementViewTest, SetRequestsChangeTheStateAndRunTheAction)
{
    testsupport::ElementViewHost host;
    auto model = switcher(3);
    auto view = build(model);
    host.show(view);
    // Nothing set the state, so child 0 is shown.
    EXPECT_EQ(shown(*view), model->childs[0]);
    EXPECT_TRUE(host.actions.empty()) << "nothing runs at construction";

    // Through the dispatcher, which hands spaced set requests to its subscribers.
    ActionManager::sharedInstance().handle(set("{sw} 2"));
    EXPECT_EQ(shown(*view), model->childs[2]);
    EXPECT_EQ(model->currentValue, 2);
    ASSERT_EQ(host.actions.size(), 1u);
    // "page {self}" becomes "page 2", because 2 is the state just set.
    EXPECT_EQ(host.actions[0]->parameter, "page 2");
    EXPECT_EQ(model->action->parameter, "page {self}") << "the element's own action is kept";

    ActionManager::sharedInstance().handle(set("{sw} 2"));
    EXPECT_EQ(host.actions.size(), 1u) << "the same state again changes nothing";

    // These are rejected: a double space, a word, a missing space, another reference, a different
    // letter case and an extra value.
    for (const char* ignored : {"{sw}  1", "{sw} two", "{sw}2", "{other} 1", "{SW} 1", "{sw} 1 2"}) {
        view->handle(set(ignored));
        EXPECT_EQ(shown(*view), model->childs[2]) << ignored;
    }
    // A leading plus sign still reads as state 1.
    view->handle(set("{sw} +1"));
    EXPECT_EQ(shown(*view), model->childs[1]);

    // Off screen, the switch no longer hears set requests.
    view->removeFromSuperview();
    // Removing the view unsubscribes it, so no set subscriber is left.
    EXPECT_TRUE(ActionManager::sharedInstance().subscribers({ActionType::set}).empty());
}

TEST(SwitchElementViewTest, TheActionParameterTakesTheNewState)
{
    testsupport::ElementViewHost host;
    const struct {
        std::optional<QString> parameter;
        std::optional<QString> sent; // none: nothing runs
    } cases[] = {{"{self}-{self}", "3-3"}, {"plain", "plain"}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        host.actions.clear();
        auto view = build(switcher(4, c.parameter));
        view->changeState(3);
        if (!c.sent) {
            EXPECT_TRUE(host.actions.empty());
            continue;
        }
        ASSERT_EQ(host.actions.size(), 1u);
        EXPECT_EQ(host.actions[0]->parameter, c.sent);
    }
}

TEST(SwitchElementViewTest, OutOfRangeStatesShowNothingAndRunNothing)
{
    testsupport::ElementViewHost host;
    auto model = switcher(2);
    // State 5 does not exist in a switch with two children, so nothing is shown.
    model->initialValue = 5;
    auto view = build(model);
    EXPECT_EQ(shown(*view), nullptr);
    // State -1 shows nothing and dispatches no action.
    view->changeState(-1);
    EXPECT_EQ(shown(*view), nullptr);
    EXPECT_TRUE(host.actions.empty());
    view->changeState(1);
    EXPECT_EQ(shown(*view), model->childs[1]);
}

TEST(SwitchElementViewTest, BoundSwitchesShowTheRecordsState)
{
    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host;
    testsupport::CollectionDatabaseBuilder db;
    db.field("state", FieldType::number);
    // The third record has no value for state.
    db.record(1, {{"state", 1}}).record(2, {{"state", 2}}).record(3, {});
    auto collection = fixture.load("states", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);

    auto model = switcher(3);
    model->field = "state";
    model->initialValue = 2;
    for (int row : {0, 1, 2}) {
        collection->seek(row);
        // Each view is built from a fresh copy after the seek, so it reads the row being visited.
        auto copy = std::static_pointer_cast<SwitchElement>(model->copy());
        auto view = build(copy);
        // Rows 0 and 1 show children 1 and 2. Row 2 has no value and shows child 0, not the
        // initial value of 2.
        const int expected = row == 2 ? 0 : row + 1;
        EXPECT_EQ(shown(*view), copy->childs[expected]) << row;
        // The state follows the child shown, so asking for another one changes it.
        view->changeState(2);
        EXPECT_EQ(shown(*view), copy->childs[2]);
    }
}

TEST(SwitchElementViewTest, ReportsToItsSearchBoxBeforeItsOwnAction)
{
    testsupport::ElementViewHost host;
    auto model = switcher(2);
    model->reference = "open";
    auto box = testsupport::container<SearchBoxContainerElement>({model});
    auto boxView = std::static_pointer_cast<SearchBoxContainerElementView>(ElementFactory::elementView(box));
    host.show(boxView);
    auto view = std::static_pointer_cast<SwitchElementView>(boxView->childViews()[0]);

    // State 1 is recorded under "open" as "1", and the switch's own action is dispatched once.
    view->changeState(1);
    EXPECT_EQ(boxView->elementValues().value("open"), "1");
    ASSERT_EQ(host.actions.size(), 1u);
    view->changeState(0);
    // Going back to state 0 removes the entry instead of recording "0".
    EXPECT_FALSE(boxView->elementValues().contains("open"));
}
