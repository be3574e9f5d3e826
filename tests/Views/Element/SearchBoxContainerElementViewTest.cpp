/*
 * Tests how a search box container gathers the value of its first text field, and of switches,
 * under their references, and filters the current collection over those values only when a filter
 * action arrives. Before each test, SetUp loads a sample shop collection, prepares it with all
 * four records and makes it current. show() builds the box from the given children and filters
 * through the element factory and lays it out in a 300-point host. type() and filter() drive it
 * like a user, through key events and the shared action dispatcher.
 */
#include "Views/Element/SearchBoxContainerElementView.h"

#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Model/Element/LineElement.h"
#include "Views/Element/SwitchElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::element;

namespace {

std::shared_ptr<TextFieldElement> field(const QString& reference)
{
    // The argument is a width percentage: 40 gives a 120-point line in the 300-point host. The
    // search box overrides it for its connected field.
    auto e = element<TextFieldElement>(50);
    e->reference = reference;
    return e;
}

// name includes the value entered under `entry`.
std::shared_ptr<CollectionFilter> filterOn(const QString& entry)
{
    auto filter = std::make_shared<CollectionFilter>();
    // The braces make the compared value a placeholder for the entry. With "an" typed under q,
    // only names including "an" stay, which leaves one record.
    filter->conditions.push_back(std::make_shared<CollectionFilterCondition>(
        "name", std::nullopt, CollectionOperator::includes, "{" + entry + "}", entry));
    return filter;
}

class SearchBoxContainerElementViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection = fixture.load("shop", testsupport::CollectionFixture::sampleShop(1700000000));
        ASSERT_TRUE(collection);
        // With no arguments, prepare() keeps all four records. setCurrent makes this the
        // collection that searches and counts act on.
        collection->prepare();
        CollectionManager::setCurrent(collection);
    }

    std::shared_ptr<SearchBoxContainerElementView> show(std::vector<std::shared_ptr<Element>> children,
                                                        CollectionFilterList filters)
    {
        auto box = testsupport::container<SearchBoxContainerElement>(std::move(children));
        box->filters = std::move(filters);
        auto view = std::static_pointer_cast<SearchBoxContainerElementView>(ElementFactory::elementView(box));
        host.show(view);
        return view;
    }
    void type(const QString& text)
    {
        // Each character goes as its own key event with no key code, so the field inserts it at
        // the caret like typing.
        for (QChar c : text)
            host.window.sendKey(0, Qt::NoModifier, QString(c));
    }
    // The box reacts to a filter action from the shared dispatcher, so searches are started this
    // way rather than by a direct call.
    void filter() { ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::filter, std::nullopt)); }

    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host{300};
    std::shared_ptr<CollectionResource> collection;
};

} // namespace

TEST_F(SearchBoxContainerElementViewTest, TypedTextFiltersOnlyWhenAsked)
{
    auto view = show({field("q")}, {filterOn("q")});
    ASSERT_TRUE(view->textFieldElementView());
    // The connected field fills its holder instead of its percentage.
    EXPECT_EQ(host.frameOf(*view->textFieldElementView()).width(), 300);

    ASSERT_TRUE(view->textFieldElementView()->textField().becomeFirstResponder());
    type("an");
    EXPECT_EQ(view->elementValues().value("q"), "an");
    // Four is the unfiltered count, so any search would change it.
    EXPECT_EQ(collection->count(), 4) << "typing alone runs no search";
    host.window.sendKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(host.window.isKeyboardVisible()) << "Return ends editing";
    EXPECT_EQ(collection->count(), 4) << "and runs no search";

    ASSERT_TRUE(view->textFieldElementView()->textField().becomeFirstResponder());
    // A filter action given while editing also ends editing, and it narrows the four records to
    // one.
    filter();
    EXPECT_FALSE(host.window.isKeyboardVisible());
    EXPECT_EQ(collection->count(), 1) << "Banana";

    // Nothing entered: search mode, no records.
    view->textFieldElementView()->textField().setText(std::nullopt);
    // Both the field's text and the gathered value are cleared, so the search sees nothing
    // entered.
    view->fieldChange(std::nullopt);
    filter();
    // With no entry, the result is zero records rather than all four.
    EXPECT_EQ(collection->count(), 0);
}

TEST_F(SearchBoxContainerElementViewTest, EditsAtTheCaretAndThroughTheClipboardAreGathered)
{
    auto view = show({field("q")}, {filterOn("q")});
    auto& window = host.window;
    ASSERT_TRUE(view->textFieldElementView()->textField().becomeFirstResponder());
    type("Bnana");
    // Home and then Right put the caret after "B", so the next "a" turns "Bnana" into "Banana".
    window.sendKey(Qt::Key_Home, Qt::NoModifier, {});
    window.sendKey(Qt::Key_Right, Qt::NoModifier, {});
    type("a");
    EXPECT_EQ(view->elementValues().value("q"), "Banana");
    window.sendKey(Qt::Key_A, Qt::ControlModifier, {});
    window.sendKey(Qt::Key_X, Qt::ControlModifier, {});
    // Select all and then cut leaves the field empty, and an empty field removes its key instead
    // of storing an empty string.
    EXPECT_FALSE(view->elementValues().contains("q")) << "cut to empty";
    window.sendKey(Qt::Key_V, Qt::ControlModifier, {});
    // Paste brings back "Banana". Escape ends editing and keeps the pasted value for the later
    // search.
    window.sendKey(Qt::Key_Escape, Qt::NoModifier, {});
    EXPECT_FALSE(window.isKeyboardVisible());
    EXPECT_EQ(view->elementValues().value("q"), "Banana");
    filter();
    EXPECT_EQ(collection->count(), 1);
}

TEST_F(SearchBoxContainerElementViewTest, TheFieldTakesTheWholeWidthAndKeepsItsPlaceAmongTheOthers)
{
    auto above = element<LineElement>(40);
    auto below = element<LineElement>(40);
    auto view = show({above, field("q"), below}, {});
    ASSERT_TRUE(view->textFieldElementView());
    const auto& children = view->childViews();
    ASSERT_EQ(children.size(), 3u);
    const auto top = host.frameOf(*children[0]);
    const auto middle = host.frameOf(*view->textFieldElementView());
    const auto bottom = host.frameOf(*children[2]);
    // 40% of 300 gives the 120-point width, and a line strip is 7 points high.
    EXPECT_EQ(top, platform::Rect(0, 0, 120, 7));
    EXPECT_EQ(middle.x(), 0);
    EXPECT_EQ(middle.width(), 300);
    EXPECT_EQ(middle.y(), top.maxY());
    EXPECT_GT(middle.height(), 0);
    EXPECT_EQ(bottom, platform::Rect(0, middle.maxY(), 120, 7));
    // The box is exactly as tall as its stacked children, and the field sits between the two
    // lines.
    EXPECT_EQ(host.frameOf(*view).height(), bottom.maxY());
}

TEST_F(SearchBoxContainerElementViewTest, OnlyTheFirstTextFieldIsGathered)
{
    // The nested field comes first in child order, so it is the one connected and the later
    // sibling is never gathered.
    auto view = show({testsupport::container({field("first")}), field("second")}, {});
    ASSERT_TRUE(view->textFieldElementView());
    EXPECT_EQ(view->textFieldElementView()->entryReference(), "first");
    view->textFieldElementView()->textField().becomeFirstResponder();
    type("x");
    EXPECT_EQ(view->elementValues().keys(), QStringList{"first"});
}

TEST_F(SearchBoxContainerElementViewTest, SwitchesSearchAtOnceAndOtherActionsRunAsUsual)
{
    auto sw = element<SwitchElement>();
    sw->childs = {element<LineElement>(), element<LineElement>()};
    sw->reference = "q";
    sw->initialValue = 1;
    auto view = show({sw}, {filterOn("q")});
    // The box records a switch's value only after the switch changes state.
    EXPECT_TRUE(view->elementValues().isEmpty()) << "the state a switch starts in is not recorded";

    auto swView = std::static_pointer_cast<SwitchElementView>(view->childViews()[0]);
    // Changing a switch runs the search at once, with no filter action. State 0 removes the entry,
    // so the search finds nothing.
    swView->changeState(0);
    EXPECT_EQ(collection->count(), 0) << "nothing on: search mode";
    swView->changeState(1);
    EXPECT_EQ(view->elementValues().value("q"), "1");

    // Another kind goes to the dispatcher and runs no search.
    const int before = collection->count();
    // An action of another type passes through to the host's dispatcher and leaves the collection
    // alone.
    view->handle(std::make_shared<Action>(ActionType::section, "1"));
    EXPECT_EQ(host.actions.back()->actionType, ActionType::section);
    EXPECT_EQ(collection->count(), before);
}

TEST_F(SearchBoxContainerElementViewTest, WithoutFiltersEverySearchIsSearchMode)
{
    auto view = show({field("q")}, {});
    // The entry is recorded, but with no filters a filter action still yields zero records.
    view->fieldChange("apple");
    filter();
    EXPECT_EQ(collection->count(), 0);
}

// The section lists fruit only: a search looks among the fruit, and a search
// with nothing entered, then a new one, still keeps to them.
TEST_F(SearchBoxContainerElementViewTest, ASearchNarrowsTheSectionsResultAndNeverWidensIt)
{
    auto fruit = std::make_shared<CollectionFilter>();
    fruit->conditions.push_back(std::make_shared<CollectionFilterCondition>(
        "category", std::nullopt, CollectionOperator::equals, "fruit", std::nullopt));
    // Preparing with the fruit filter and a name sort sets the section's own result. Every later
    // search starts from that result, so it can only shrink.
    ASSERT_TRUE(collection->prepare({fruit}, "name", CollectionSort::ascending));
    auto view = show({field("q")}, {filterOn("q")});
    auto names = [&] {
        QStringList out;
        for (int row = 0; row < collection->count(); ++row)
            out << collection->string("name", row).value_or("-");
        return out;
    };

    view->fieldChange("a");
    filter();
    // "a" matches Apple, Banana and Carrot 50%, but the section has already left Carrot 50% out.
    EXPECT_EQ(names(), (QStringList{"Apple", "Banana"})) << "Carrot 50% is no fruit";
    view->fieldChange(std::nullopt);
    filter();
    EXPECT_EQ(collection->count(), 0);
    view->fieldChange("r");
    filter();
    EXPECT_EQ(names(), QStringList{}) << "Carrot 50% and O'Brien are no fruit";
    view->fieldChange("nan");
    filter();
    EXPECT_EQ(names(), QStringList{"Banana"});
}
