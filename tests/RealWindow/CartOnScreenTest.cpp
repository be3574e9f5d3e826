/*
 * Drives a shop section in the app's window through real X keyboard and mouse input. The section
 * has a product list with a search box, a detail page with a buy button, and a cart whose top bar
 * holds a sum over the price field. Before each test the fixture writes 300 product records. Its
 * helpers read whichever controller is on top, so they only work once a section is shown. Each one
 * types or clicks through the X server and then runs the main loop until the screen shows the
 * result of that step.
 */
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/ShopSectionViewController.h"
#include "Managers/ActionManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/CalculationElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Table/TableView.h"
#include "Views/Element/CalculationElementView.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/TextElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/ViewFinder.h"
#include "support/XTestInput.h"

#include <QGuiApplication>
#include <functional>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Names are padded to three digits, so every "p0x" query matches exactly ten names.
constexpr int products = 300;

// The text reads `field` from the record in its row or page, because its source type is the
// database.
std::shared_ptr<TextElement> fieldText(const QString& field, std::shared_ptr<Action> action = nullptr)
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = field;
    text->action = std::move(action);
    return text;
}

std::shared_ptr<ImageElement> button(std::shared_ptr<Action> action)
{
    auto image = element<ImageElement>(30);
    image->sourceType = SourceType::res;
    image->ref = QStringLiteral("button");
    image->action = std::move(action);
    return image;
}

// An empty parameter becomes nullopt, so parameterless actions carry no parameter at all.
std::shared_ptr<Action> act(ActionType type, const QString& parameter = {})
{
    return std::make_shared<Action>(type, parameter.isEmpty() ? std::nullopt : std::optional<QString>(parameter));
}

// A shop of 300 products at 19.99, "P000" to "P299", whose list has a search
// box, in the app's window on a real X display: typed with the keyboard,
// tapped with the mouse.
class CartOnScreenTest : public DataViewSectionInWindow {
protected:
    void SetUp() override
    {
        DataViewSectionInWindow::SetUp();
        // Without a usable X input device no key or click could reach the window, so the whole
        // fixture stops here.
        ASSERT_TRUE(keys.usable());
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("reference"), FieldType::string)
            .field(QStringLiteral("price"), FieldType::number)
            .field(QStringLiteral("amount"), FieldType::number)
            .field(QStringLiteral("subtotal"), FieldType::number);
        // Keys start at 1 while names start at 0: for i = 12 the key is 13 and the name is "P012".
        for (int i = 0; i < products; ++i)
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))},
                              {QStringLiteral("reference"), QStringLiteral("R%1").arg(i)},
                              {QStringLiteral("price"), 19.99},
                              {QStringLiteral("amount"), qint64(0)},
                              {QStringLiteral("subtotal"), 0.0}});
        ASSERT_NO_FATAL_FAILURE(loadCollectionAndButton(db, QStringLiteral("products")));
    }

    void click(const platform::View& view) { DataViewSectionInWindow::click(keys, view); }
    void type(const char* text)
    {
        // The cast to unsigned char keeps a byte above 127 from reaching press as a negative
        // number.
        for (const char* c = text; *c; ++c)
            keys.press(static_cast<unsigned char>(*c));
        settle();
    }
    ListDataViewViewController* listOnTop(const QString& id) const
    {
        auto* list = dynamic_cast<ListDataViewViewController*>(top());
        // Returns null when the top controller is not a list, or is a different list such as the
        // cart.
        return list && list->dataView->dataViewId == id ? list : nullptr;
    }
    // The names on the rows of the list on top, once it is `id` and shows `count` rows.
    QStringList visibleNames(const QString& id)
    {
        auto* list = listOnTop(id);
        return list ? shownRowTexts(*list) : QStringList();
    }
    // Waits until the list on top has exactly `count` rows. On timeout it returns the last names
    // seen, so a failing EXPECT_EQ prints what was actually shown.
    QStringList rowsOf(const QString& id, int count)
    {
        QStringList names;
        platform::runMainLoopUntil([&] {
            settle();
            names = visibleNames(id);
            return names.size() == count;
        });
        return names;
    }
    // A list shows as many rows before a search is applied as after it: what
    // was typed has been applied once `name` shows at `row`.
    bool showsAt(const QString& id, int row, const QString& name)
    {
        return platform::runMainLoopUntil([&] {
            settle();
            // value() gives an empty string past the end of the list, so a list that is still too
            // short just keeps the wait going.
            return visibleNames(id).value(row) == name;
        });
    }
    void search(const char* query)
    {
        auto* list = listOnTop(QStringLiteral("products"));
        ASSERT_TRUE(list);
        auto* field = findView<TextFieldElementView>(*list->view());
        ASSERT_TRUE(field);
        click(*field);
        // Keys go where the keyboard's focus is once the click has put it there.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return field->textField().isFirstResponder() && QGuiApplication::focusWindow(); }));
        // Three BackSpaces clear a previous three-letter query such as "p00" before the next one
        // is typed.
        for (int i = 0; i < 3; ++i)
            keys.press(0xff08); // BackSpace
        type(query);
        // The first image under the list is the search box's filter button.
        click(*findView<ImageElementView>(*list->view()));
    }
    // Taps the row named `name`, then the page's buy button.
    void buy(const QString& name)
    {
        auto* list = listOnTop(QStringLiteral("products"));
        ASSERT_TRUE(list);
        TextElementView* row = nullptr;
        // If no visible cell carries `name`, row stays null and the assertion below prints the
        // name that was sought.
        for (const auto& cell : list->tableView->visibleCells())
            if (auto* text = findView<TextElementView>(*cell); text && text->label().text() == name)
                row = text;
        ASSERT_TRUE(row) << name.toStdString();
        click(*row);
        // The row's view action pushes the page only after the click has come back through X, so
        // the buy button can only be looked for once the page is on top.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return dynamic_cast<DetailDataViewViewController*>(top()); }));
        click(*findView<ImageElementView>(*top()->view()));
    }
    void back()
    {
        // This goes straight to ActionManager rather than through X, so a settle is enough before
        // the next step.
        ActionManager::sharedInstance().handle(act(ActionType::back));
        settle();
    }

    XTestInput keys;
};

} // namespace

// P002 bought under the search "p00" and P012 under "p01": the cart lists
// both, its sum of every price shows the figure written, and back on the
// products the list keeps the search its box reads.
TEST_F(CartOnScreenTest, TheCartHoldsWhatEverySearchBoughtAndItsSumIsExact)
{
    auto query = element<TextFieldElement>(60);
    query->reference = QStringLiteral("q");
    auto byName = std::make_shared<CollectionFilter>();
    // Keeps records whose name includes what the text field referenced as "q" holds.
    byName->conditions.push_back(std::make_shared<CollectionFilterCondition>(
        QStringLiteral("name"), std::nullopt, CollectionOperator::includes, QStringLiteral("{q}"), QStringLiteral("q")));
    auto box = container<SearchBoxContainerElement>({query, button(act(ActionType::filter))});
    box->filters = {byName};
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("products");
    list->searchBox = box;
    list->mainContainer = container({fieldText(QStringLiteral("name"), act(ActionType::view, QStringLiteral("detail")))});
    auto detail = std::make_shared<DetailDataView>();
    detail->dataViewId = QStringLiteral("detail");
    detail->mainContainer = container({fieldText(QStringLiteral("name")), button(act(ActionType::buy))});
    auto cart = std::make_shared<ListDataView>();
    cart->dataViewId = QStringLiteral("cart");
    cart->mainContainer = container({fieldText(QStringLiteral("name"))});
    // The calculation over "price" sits in the cart's top bar, where the test finds its view.
    auto total = element<CalculationElement>();
    total->field = QStringLiteral("price");
    auto bar = element<BarElement>();
    bar->childs = {total};
    cart->topBars = {bar};
    auto s = std::make_shared<ShopSection>(15);
    s->currency = QStringLiteral("EUR");
    s->dataViews = {list, detail, cart};
    ASSERT_NO_FATAL_FAILURE(showSection(s));
    settle();

    ASSERT_NO_FATAL_FAILURE(search("p00"));
    // Row 2 reads P002 both before and after "p00" is applied, so this check alone cannot tell
    // whether the search has run yet.
    ASSERT_TRUE(showsAt(QStringLiteral("products"), 2, QStringLiteral("P002")))
        << visibleNames(QStringLiteral("products")).join(u' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(buy(QStringLiteral("P002")));
    // Buying opens the cart, which at this point lists only the one product bought.
    EXPECT_EQ(rowsOf(QStringLiteral("cart"), 1), QStringList{"P002"});
    // The first back leaves the cart for the page; the second leaves the page for the products
    // list.
    back();
    back();
    EXPECT_TRUE(showsAt(QStringLiteral("products"), 0, QStringLiteral("P000")))
        << visibleNames(QStringLiteral("products")).join(u' ').toStdString();

    ASSERT_NO_FATAL_FAILURE(search("p01"));
    // Unfiltered, row 2 is P002. It reads P012 only once "p01" has been applied, leaving P010 to
    // P019.
    ASSERT_TRUE(showsAt(QStringLiteral("products"), 2, QStringLiteral("P012")))
        << visibleNames(QStringLiteral("products")).join(u' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(buy(QStringLiteral("P012")));
    EXPECT_EQ(rowsOf(QStringLiteral("cart"), 2), (QStringList{"P002", "P012"}));
    auto* sum = findView<CalculationElementView>(*top()->view());
    ASSERT_TRUE(sum);
    // 300 records at 19.99 each sum to 5997.0. The label has to show this exactly, with no
    // floating-point remainder.
    EXPECT_EQ(sum->label().text(), QStringLiteral("5997.0"));
    back();
    back();
    // P010 at the top shows that "p01" still filters the list. Without the filter, row 0 would be
    // P000.
    EXPECT_TRUE(showsAt(QStringLiteral("products"), 0, QStringLiteral("P010")))
        << visibleNames(QStringLiteral("products")).join(u' ').toStdString();
}
