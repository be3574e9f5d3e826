/*
 * Checks ShopSectionViewController, which runs a products collection through list, detail, cart
 * and transaction data views. It covers buying and unbuying, the cart's filter on the collection,
 * and building and refusing the checkout request, and ShopPaymentFlowTest adds the payment
 * server's replies. SetUp writes a five-record products database and registers it as resource 0,
 * which every shop() section reads. Tests drive the shop through ActionManager actions as the app
 * would. They read back the data view stack, the collection's cursor and count, the working copy
 * read directly with SQLite, and the request given to the payment page. Shared singletons and the
 * payment URL override are reset around each test.
 */
#include "Controllers/ShopSectionViewController.h"

#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/PayPalViewController.h"
#include "Factories/SectionFactory.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/App.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Section/InfoSection.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Label.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/SearchBoxContainerElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "Platform/UI/WebViewTestPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace player;
using namespace testsupport;

namespace {

// Binding by SourceType::db makes the text show the named column of whatever record the view is
// on.
std::shared_ptr<TextElement> fieldText(const QString& field)
{
    auto t = element<TextElement>();
    t->sourceType = SourceType::db;
    t->ref = field;
    return t;
}

// Visits a view before its children, depth first, so shownTexts lists labels in view-tree order.
void collectTexts(const platform::View& view, QStringList& out)
{
    if (auto* label = dynamic_cast<const platform::Label*>(&view))
        out << label->text();
    for (const auto& child : view.subviews())
        collectTexts(*child, out);
}

// Five products; the spoon is in the cart from the start, and the gift card
// was shipped with a subtotal that its amount of 0 does not explain.
//   plovID name           reference price amount subtotal
//   1      Tea & Co +50%  T-1       12.5  0      0
//   2      Mug            M-2       10    0      0
//   3      Spoon          S-3       2.5   1      2.5
//   4      Plate 50%+     P-4       4     0      0
//   5      Gift card      G-5       5     0      5
class ShopSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These singletons outlive a test; without the reset a previous test's collection could
        // still be current here.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string)
            .field("description", FieldType::string)
            .field("reference", FieldType::string)
            .field("price", FieldType::number)
            .field("amount", FieldType::number)
            .field("subtotal", FieldType::number)
            .field("label", FieldType::string);
        // Prices are stored as reals or integers on purpose, since checkout prints "12.50" but
        // "10". Each label holds a "(name)" placeholder for the detail view to fill.
        db.record(1, {{"name", "Tea & Co +50%"}, {"label", "Name: (name)"}, {"reference", "T-1"}, {"price", 12.5}, {"amount", qint64(0)}, {"subtotal", 0.0}})
            .record(2, {{"name", "Mug"}, {"label", "Name: (name)"}, {"reference", "M-2"}, {"price", qint64(10)}, {"amount", qint64(0)}, {"subtotal", 0.0}})
            .record(3, {{"name", "Spoon"}, {"label", "Name: (name)"}, {"reference", "S-3"}, {"price", 2.5}, {"amount", qint64(1)}, {"subtotal", 2.5}})
            .record(4, {{"name", "Plate 50%+"}, {"label", "Name: (name)"}, {"reference", "P-4"}, {"price", qint64(4)}, {"amount", qint64(0)},
                        {"subtotal", 0.0}})
            .record(5, {{"name", "Gift card"}, {"label", "Name: (name)"}, {"reference", "G-5"}, {"price", qint64(5)}, {"amount", qint64(0)},
                        {"subtotal", 5.0}});
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/products.db")));
        // The shop's collectionResource 0 refers to this single table entry, named like the
        // database file.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}}));
        App::sharedInstance().setAppId(QStringLiteral("app-1"));
    }
    void TearDown() override
    {
        ShopSectionViewController::setPayPalNewWSURLForTesting(std::nullopt);
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    static std::shared_ptr<ListDataView> list(const QString& id)
    {
        auto v = std::make_shared<ListDataView>();
        v->dataViewId = id;
        // The amount column is listed so a buy in the cart shows its new count on the row.
        v->mainContainer = container({fieldText(QStringLiteral("name")), fieldText(QStringLiteral("amount"))});
        return v;
    }
    static std::shared_ptr<DetailDataView> detail(const QString& id)
    {
        auto v = std::make_shared<DetailDataView>();
        v->dataViewId = id;
        // A text that names the record through a placeholder redraws on "Set".
        v->mainContainer = container({fieldText(QStringLiteral("name")), fieldText(QStringLiteral("label"))});
        return v;
    }
    static std::shared_ptr<ShopSection> shop(bool withCart = true, std::optional<QString> currency = QStringLiteral("EUR"))
    {
        // Every shop starts on the products list. Only some tests leave out the cart, and
        // transaction_OK and transaction_KO are the views the payment outcome opens.
        auto s = std::make_shared<ShopSection>(15);
        s->collectionResource = 0;
        // A currency of nullopt lets the refusal test check a shop that names none.
        s->currency = std::move(currency);
        s->dataViews = {list(QStringLiteral("products")), detail(QStringLiteral("detail"))};
        if (withCart)
            s->dataViews.push_back(list(QStringLiteral("cart")));
        s->dataViews.push_back(detail(QStringLiteral("transaction_OK")));
        s->dataViews.push_back(detail(QStringLiteral("transaction_KO")));
        s->startDataView = s->dataViews.front();
        return s;
    }
    std::shared_ptr<ShopSectionViewController> show(const std::shared_ptr<ShopSection>& s)
    {
        // SectionFactory picks the controller class from the section. EXPECT is used because
        // gtest's ASSERT only works in functions returning void.
        auto screen = std::dynamic_pointer_cast<ShopSectionViewController>(SectionFactory::sectionViewController(s));
        EXPECT_TRUE(screen);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static std::vector<QString> ids(const ShopSectionViewController& screen)
    {
        std::vector<QString> out;
        // Lists the inner data view stack bottom to top by id, with "-" for a view without one,
        // e.g. {"products", "detail", "cart"}.
        for (const auto& c : screen.dataViewNavigationController->viewControllers())
            out.push_back(dynamic_cast<DataViewViewController&>(*c).dataView->dataViewId.value_or("-"));
        return out;
    }
    QStringList shownTexts(const ShopSectionViewController& screen)
    {
        // The layout pass makes the labels show the latest row values before they are read.
        stack.window->layoutIfNeeded();
        QStringList out;
        collectTexts(*screen.dataViewNavigationController->topViewController()->view(), out);
        return out;
    }
    // plovID -> (amount, subtotal), as stored in the working copy.
    static std::map<qint64, std::pair<double, double>> stored(const CollectionResource& collection)
    {
        // As the app's own readers, it waits out the short locks of its writes.
        SQLite::Database db(collection.workingCopyPath()->toStdString(), SQLite::OPEN_READONLY, 5000);
        // Reads the working copy file, not the collection's query, so rows filtered out of the
        // cart are still seen.
        SQLite::Statement q(db, "SELECT plovID, amount, subtotal FROM items");
        std::map<qint64, std::pair<double, double>> out;
        while (q.executeStep())
            out[q.getColumn(0).getInt64()] = {q.getColumn(1).getDouble(), q.getColumn(2).getDouble()};
        return out;
    }
    static void act(ActionType type, std::optional<QString> parameter = std::nullopt)
    {
        // Going through the shared ActionManager reaches the shop only while it is subscribed, as
        // a user's tap would.
        ActionManager::sharedInstance().handle(std::make_shared<Action>(type, std::move(parameter)));
    }
    platform::AlertController* alert() const
    {
        // Null when nothing is presented or the presented controller is not an alert, such as the
        // payment page.
        return dynamic_cast<platform::AlertController*>(stack.navigation->presentedViewController());
    }

    SectionStack stack;
};

TEST_F(ShopSectionViewControllerTest, BuyOnADetailSetsAmountAndSubtotalAndOpensTheCart)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    // "detail 0" opens the detail view on row 0 of the products, the tea.
    act(ActionType::view, QStringLiteral("detail 0"));
    ASSERT_EQ(ids(*screen), (std::vector<QString>{"products", "detail"}));

    // The tea goes from 0 to 1, with subtotal 1 * 12.5. The selected item is its plovID 1, and the
    // cart is pushed over the detail.
    act(ActionType::buy);
    EXPECT_EQ(stored(*collection)[1], std::make_pair(1.0, 12.5));
    EXPECT_EQ(screen->actualSelectedItem, 1);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
    EXPECT_TRUE(screen->isCartFilterInForce());
    // The cart filter keeps records with an amount, so it lists the tea and the spoon shipped with
    // amount 1: two rows.
    EXPECT_EQ(collection->count(), 2);
    const QStringList texts = shownTexts(*screen);
    EXPECT_TRUE(texts.contains("Tea & Co +50%"));
    EXPECT_TRUE(texts.contains("Spoon"));
    EXPECT_FALSE(texts.contains("Mug"));

    // Inside the cart buy adds one more and the rows follow; nothing is pushed.
    collection->seek(0);
    ASSERT_EQ(collection->string(QStringLiteral("name")), QStringLiteral("Tea & Co +50%"));
    // Row 0 of the cart is the tea: amount 2, subtotal 2 * 12.5 = 25.
    act(ActionType::buy);
    EXPECT_EQ(stored(*collection)[1], std::make_pair(2.0, 25.0));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
    EXPECT_TRUE(shownTexts(*screen).contains("2"));

    // cart on the cart does nothing.
    act(ActionType::cart);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
}

TEST_F(ShopSectionViewControllerTest, UnbuyTakesOneOutAndNeverBelowZero)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();

    // Outside the cart, on a product not in it: nothing at all.
    act(ActionType::view, QStringLiteral("detail 1"));
    // On the Mug's detail, with amount 0, unbuy changes nothing and does not open the cart.
    act(ActionType::unbuy);
    EXPECT_EQ(stored(*collection)[2], std::make_pair(0.0, 0.0));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail"}));
    EXPECT_FALSE(screen->isCartFilterInForce());

    // In the cart, the spoon's last unit leaves the cart's list.
    act(ActionType::cart);
    ASSERT_EQ(collection->count(), 1);
    // The spoon drops from 1 to 0 with subtotal 0, so the cart's filter no longer lists it.
    act(ActionType::unbuy);
    EXPECT_EQ(stored(*collection)[3], std::make_pair(0.0, 0.0));
    EXPECT_EQ(collection->count(), 0);
    // A second unbuy on the empty cart stays at 0 and leaves the stack as it is.
    act(ActionType::unbuy);
    EXPECT_EQ(stored(*collection)[3], std::make_pair(0.0, 0.0));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
}

// A part of a unit, written by a set, is made whole by buy and unbuy.
TEST_F(ShopSectionViewControllerTest, BuyAndUnbuyStepToWholeNumbers)
{
    const struct {
        const char* amount;
        ActionType action;
        double expected;
    } cases[] = {{"2.5", ActionType::buy, 3}, {"2.5", ActionType::unbuy, 2}, {"0.5", ActionType::unbuy, 0},
                 {"0.5", ActionType::buy, 1}, {"2", ActionType::buy, 3},     {"2", ActionType::unbuy, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + (c.action == ActionType::buy ? " buy" : " unbuy"));
        auto s = shop();
        show(s);
        auto collection = s->collection();
        // Writes the amount as text into record plovID 3, the spoon, as a set action would.
        // seekKey then puts the cursor on it for the action.
        collection->setValueOfRecord(QString::fromLatin1(c.amount), QStringLiteral("amount"), 3);
        ASSERT_TRUE(collection->seekKey(3));
        act(c.action);
        EXPECT_EQ(stored(*collection)[3], std::make_pair(c.expected, c.expected * 2.5));
        // Pops the shop and clears the current section so the next case builds a fresh shop on the
        // same database.
        stack.navigation->popViewController(false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}

TEST_F(ShopSectionViewControllerTest, LeavingTheCartRestoresTheSectionsFiltersOnTheRecordedProduct)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    int sets = 0;
    // Counts the set notifications that make the detail view redraw its placeholders.
    platform::NotificationCenter::defaultCenter().addObserver(
        &sets, Constants::Notifications::setAction, platform::ObserverQueue::posting, [&](const auto&) { ++sets; });

    // The plate is row 3 of the products but row 1 of the cart.
    act(ActionType::view, QStringLiteral("detail 3"));
    // The cart lists the spoon (plovID 3) then the plate (plovID 4), so its cursor is on row 1.
    act(ActionType::buy);
    ASSERT_EQ(collection->count(), 2);
    act(ActionType::back);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail"}));
    EXPECT_FALSE(screen->isCartFilterInForce());
    // Leaving the cart drops its filter. The cursor is put back on the plate by its key, not on
    // row 1 of the products, which would be the Mug.
    EXPECT_EQ(collection->count(), 5);
    EXPECT_EQ(collection->string(QStringLiteral("name")), QStringLiteral("Plate 50%+"));
    EXPECT_GE(sets, 1);
    // The product's page, redrawn on "Set", names the product it shows.
    EXPECT_EQ(shownTexts(*screen), (QStringList{QStringLiteral("Plate 50%+"), QStringLiteral("Name: Plate 50%+")}));

    // A view action from a cart row shows that row's product among all products.
    act(ActionType::cart);
    // Row 0 of the cart is the spoon. The detail takes the cart's place over all five products, so
    // the stack is products, detail.
    act(ActionType::view, QStringLiteral("detail 0"));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail"}));
    EXPECT_EQ(collection->count(), 5);
    EXPECT_EQ(collection->string(QStringLiteral("name")), QStringLiteral("Spoon"));

    // Back from a transaction view to the cart keeps the cart's filter.
    act(ActionType::cart);
    // Pushed straight onto the inner stack, as a payment outcome would be.
    screen->push(QStringLiteral("transaction_KO"));
    act(ActionType::back);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
    EXPECT_TRUE(screen->isCartFilterInForce());
    EXPECT_EQ(collection->count(), 2);
    // The lambda captures sets by reference, so the observer is removed before sets leaves scope.
    platform::NotificationCenter::defaultCenter().removeObserver(&sets);
}

TEST_F(ShopSectionViewControllerTest, ComingBackByAPopOfTheRootStackKeepsTheCartsQuery)
{
    auto s = shop();
    auto screen = show(s);
    // From the products list, cart pushes the cart directly, leaving products, cart with one row.
    act(ActionType::cart);
    ASSERT_EQ(s->collection()->count(), 1);
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(2)), false);
    stack.navigation->popViewController(false);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "cart"}));
    EXPECT_EQ(s->collection()->count(), 1);
    EXPECT_EQ(CollectionManager::current(), s->collection());
    // Still taking the shop's actions.
    EXPECT_EQ(ActionManager::sharedInstance().subscribers({ActionType::checkout}).size(), 1u);
}

// Another section over the products, pushed over the cart and left: the
// cart still lists what is in it, not every product.
TEST_F(ShopSectionViewControllerTest, TheCartOutlivesAnotherSectionOverTheSameProducts)
{
    auto s = shop();
    s->anchor = true;
    auto screen = show(s);
    act(ActionType::cart);
    ASSERT_EQ(s->collection()->count(), 1);
    // A DataViewSection on the same resource shares the products collection and lists all five
    // while it is in front.
    auto catalogue = std::make_shared<DataViewSection>(8);
    catalogue->collectionResource = 0;
    catalogue->dataViews = {list(QStringLiteral("all"))};
    catalogue->startDataView = catalogue->dataViews.front();
    stack.navigation->pushViewController(SectionFactory::sectionViewController(catalogue), false);
    // While the other section is in front, its unfiltered query holds the collection.
    EXPECT_EQ(s->collection()->count(), 5);
    stack.navigation->popViewController(false);
    // On return the shop applies its cart query again: one row, the spoon.
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "cart"}));
    EXPECT_EQ(s->collection()->count(), 1);
    EXPECT_EQ(s->collection()->string("name"), QStringLiteral("Spoon"));
}

TEST_F(ShopSectionViewControllerTest, CheckoutPostsTheCartAsAPercentEncodedForm)
{
    auto s = shop();
    auto screen = show(s);
    // The tea once and the Mug twice; each pair of backs leaves the cart and then the detail.
    for (int row : {0, 1, 1}) {
        act(ActionType::view, QStringLiteral("detail %1").arg(row));
        act(ActionType::buy);
        act(ActionType::back);
        act(ActionType::back);
    }
    // Checkout from the product list pays the cart, not every product; the
    // total is that of the products paid for.
    ASSERT_EQ(ids(*screen), std::vector<QString>{"products"});
    // From the products list, checkout first pushes the cart and then presents the payment page
    // for the cart's rows only.
    act(ActionType::checkout);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "cart"}));
    auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->request());
    const auto& request = *page->request();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.url.toString(), ShopSectionViewController::payPalNewWSURL());
    EXPECT_TRUE(request.url.toString().endsWith(
        QStringLiteral("/paypal/mec/setCheckout.php?urlOk=http://ReturnURL&urlKo=http://CancelURL")));
    EXPECT_EQ(request.headers,
              (platform::HttpHeaderList{{"Content-Type", "application/x-www-form-urlencoded"}}));

    ASSERT_TRUE(request.body.startsWith("data="));
    // Skips the 5 characters of "data=" to get the percent-encoded value.
    const QByteArray value = request.body.mid(5);
    // None of these may appear raw; '&' or '=' would break the form, and '+' would be read as a
    // space.
    for (char raw : {'&', '+', '{', '"', ' ', '='})
        EXPECT_FALSE(value.contains(raw)) << raw;
    // " +50%" from the tea's name, encoded character by character.
    EXPECT_TRUE(value.contains("%20%2B50%25")) << value.toStdString();
    // 12.5 + 2 * 10 + 2.5 = 35. Each price is written as text: "12.50" and "2.50" with two
    // decimals, "10" without.
    EXPECT_EQ(QByteArray::fromPercentEncoding(value),
              R"({"amount":35,"currency":"EUR","idApp":"app-1","items":[)"
              R"({"amount":"12.50","desc":"Tea & Co +50%","name":"T-1","quantity":1},)"
              R"({"amount":"10","desc":"Mug","name":"M-2","quantity":2},)"
              R"({"amount":"2.50","desc":"Spoon","name":"S-3","quantity":1}]})");
}

// A price of three decimals and one of a thousand million million: each item
// carries its price whole, and the items add up to the amount charged.
TEST_F(ShopSectionViewControllerTest, CheckoutItemsAddUpToItsAmount)
{
    // Points the payment page at a loopback address instead of the default URL.
    ShopSectionViewController::setPayPalNewWSURLForTesting(QStringLiteral("http://127.0.0.1:1/checkout"));
    // A currency of thousandths.
    auto s = shop(true, QStringLiteral("KWD"));
    show(s);
    auto collection = s->collection();
    // Records 2 and 4 are the Mug and the plate: 2 Mugs at 1.125 and one plate at 1e15, next to
    // the spoon shipped in the cart.
    collection->setValueOfRecord(QStringLiteral("1.125"), QStringLiteral("price"), 2);
    collection->setValueOfRecord(QStringLiteral("2"), QStringLiteral("amount"), 2);
    collection->setValueOfRecord(QStringLiteral("1e15"), QStringLiteral("price"), 4);
    collection->setValueOfRecord(QStringLiteral("1"), QStringLiteral("amount"), 4);
    act(ActionType::checkout);
    auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
    ASSERT_TRUE(page) << (alert() ? alert()->message().value_or("").toStdString() : std::string());
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(page->request()->body.mid(5))).object();
    QStringList prices;
    Decimal items;
    for (const auto& value : data.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        prices << item.value(QStringLiteral("amount")).toString();
        for (int unit = 0; unit < item.value(QStringLiteral("quantity")).toInt(); ++unit)
            items += *Decimal::fromText(item.value(QStringLiteral("amount")).toString());
    }
    // Each price is kept whole: "1.125" with three decimals and 1e15 in full digits, not in
    // exponent form.
    EXPECT_EQ(prices, (QStringList{"1.125", "2.50", "1000000000000000"}));
    // 2 * 1.125 + 2.5 + 1e15 = 1000000000000004.75.
    EXPECT_EQ(items.toString(), QStringLiteral("1000000000000004.75"));
    // Near 1e15 doubles are 0.125 apart, so .75 is held exactly and the amount can equal the
    // Decimal sum.
    EXPECT_EQ(data.value(QStringLiteral("amount")).toDouble(), items.toDouble());
}

TEST_F(ShopSectionViewControllerTest, CheckoutThatCannotPaySaysWhy)
{
    struct Case {
        const char* name;
        std::optional<QString> currency;
        std::optional<QString> appId;
        bool emptyCart;
        // An amount written by a set action; a part of a unit can't be sent as a quantity.
        std::optional<const char*> spoons;
        QString message;
        // A subtotal with more decimals than a sum holds exactly.
        std::optional<const char*> spoonSubtotal = {};
    };
    const Case cases[] = {
        {"no currency", std::nullopt, QStringLiteral("app-1"), false, {}, L10n::paymentUnavailable()},
        {"no app id", QStringLiteral("EUR"), std::nullopt, false, {}, L10n::paymentUnavailable()},
        {"empty cart", QStringLiteral("EUR"), QStringLiteral("app-1"), true, {}, L10n::cartEmpty()},
        {"a total too long", QStringLiteral("EUR"), QStringLiteral("app-1"), false, {}, L10n::cartTotalTooLong(),
         "1e-40"},
        {"half a spoon", QStringLiteral("EUR"), QStringLiteral("app-1"), false, "2.5", L10n::cartFractionalAmount()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The app id is set per case, so only the "no app id" case clears it.
        App::sharedInstance().setAppId(c.appId);
        auto s = shop(true, c.currency);
        auto screen = show(s);
        if (c.emptyCart)
            screen->emptyCart();
        if (c.spoons) {
            // Row 2 of the full products list is the spoon. The set action recomputes its
            // subtotal: 2.5 * 2.5 = 6.25.
            s->collection()->seek(2);
            act(ActionType::set, QStringLiteral("(amount)=") + QString::fromLatin1(*c.spoons));
            ASSERT_EQ(stored(*s->collection())[3], std::make_pair(2.5, 6.25));
        }
        if (c.spoonSubtotal) {
            s->collection()->setValueOfRecord(QStringLiteral("1"), QStringLiteral("amount"), 3);
            s->collection()->setValueOfRecord(QString::fromLatin1(*c.spoonSubtotal), QStringLiteral("subtotal"), 3);
        }
        act(ActionType::checkout);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), std::optional<QString>(c.message));
        // Dismisses the alert and pops the shop, so each case starts on a fresh shop.
        stack.navigation->dismiss(false);
        stack.navigation->popViewController(false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}

// Mug bought from its page, then the plate from its own; taking the mug out
// of the cart and going back returns to the plate's page, on the plate.
TEST_F(ShopSectionViewControllerTest, LeavingTheCartReturnsToTheProductOfTheScreenItWasOpenedFrom)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    act(ActionType::view, QStringLiteral("detail 1"));
    // The Mug goes into the cart from its own page. The plate then opens the cart from the plate's
    // page, leaving the Mug, the spoon and the plate in it.
    act(ActionType::buy);
    act(ActionType::back);
    act(ActionType::back);
    act(ActionType::view, QStringLiteral("detail 3"));
    act(ActionType::buy);
    ASSERT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
    ASSERT_EQ(collection->count(), 3);
    // The cart's cursor ends on the Mug, key 2, not on the product the cart was opened from.
    collection->seekKey(2);
    act(ActionType::unbuy);
    ASSERT_EQ(stored(*collection)[2], std::make_pair(0.0, 0.0));

    act(ActionType::back);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "detail"}));
    // Back lands on plovID 4, the product recorded when the cart was opened from the plate's page,
    // not where the cart's cursor was.
    EXPECT_EQ(screen->actualSelectedItem, 4);
    EXPECT_EQ(shownTexts(*screen), (QStringList{QStringLiteral("Plate 50%+"), QStringLiteral("Name: Plate 50%+")}));
    act(ActionType::buy);
    // The plate goes from 1 to 2 (subtotal 2 * 4), showing buy acts on the plate and not on the
    // Mug.
    EXPECT_EQ(stored(*collection)[4], std::make_pair(2.0, 8.0));
    EXPECT_EQ(stored(*collection)[2], std::make_pair(0.0, 0.0));
}

// Back from the cart while the products' query is still read in the
// background: the product left is current at once, and on its row once read.
TEST_F(ShopSectionViewControllerTest, BackFromTheCartToProductsReadInTheBackgroundIsOnTheProductLeft)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    act(ActionType::view, QStringLiteral("detail 3"));
    act(ActionType::buy);
    ASSERT_EQ(ids(*screen), (std::vector<QString>{"products", "detail", "cart"}));
    // The cart's cursor on the spoon, which the products' query keeps if nothing else does.
    ASSERT_TRUE(collection->seekKey(3));
    {
        // Inside this scope the main thread reads no rows of a query itself, so the products'
        // query is left to finish in the background.
        MainThreadReadOf none(0);
        act(ActionType::back);
        ASSERT_FALSE(collection->isComplete());
        // The plate's key is current before its row has been read.
        EXPECT_EQ(collection->currentKey(), 4);
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    }
    EXPECT_EQ(collection->currentKey(), 4);
    // Once every row is read, the cursor is on the plate's row, position 3 of the five.
    EXPECT_EQ(collection->currentPosition(), 3);
    EXPECT_EQ(shownTexts(*screen), (QStringList{QStringLiteral("Plate 50%+"), QStringLiteral("Name: Plate 50%+")}));
}

// A cart whose query is not done within the main thread's share is read to
// its end before it is paid, and before it is emptied.
TEST_F(ShopSectionViewControllerTest, ACartReadInTheBackgroundIsPaidAndEmptiedWhole)
{
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    act(ActionType::view, QStringLiteral("detail 1"));
    act(ActionType::buy);
    act(ActionType::back);
    act(ActionType::back);
    ASSERT_EQ(ids(*screen), std::vector<QString>{"products"});
    {
        // Checkout runs with the cart's query unfinished, so the loop waits until the payment page
        // is presented.
        MainThreadReadOf none(0);
        act(ActionType::checkout);
        ASSERT_FALSE(collection->isComplete());
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return stack.navigation->presentedViewController(); }));
    }
    auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
    ASSERT_TRUE(page) << (alert() ? alert()->message().value_or("").toStdString() : std::string());
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(page->request()->body.mid(5))).object();
    // The whole cart is paid: the Mug's 10 plus the spoon's 2.5, two items.
    EXPECT_EQ(data.value(QStringLiteral("amount")).toDouble(), 12.5);
    EXPECT_EQ(data.value(QStringLiteral("items")).toArray().size(), 2);
    stack.navigation->dismiss(false);

    {
        MainThreadReadOf none(0);
        // A random sort with the main thread's share at zero leaves the query unfinished when
        // emptyCart runs.
        collection->update({}, std::nullopt, CollectionSort::random);
        ASSERT_FALSE(collection->isComplete());
        screen->emptyCart();
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                const auto amounts = stored(*collection);
                // Emptying finishes in the background, so the loop waits (up to 10 seconds) until
                // both cart records are at 0.
                return amounts.at(2).first == 0 && amounts.at(3).first == 0;
            },
            10000));
    }
}

// The products list has a search box. Mug is bought under one search and the
// plate under another: the cart, its checkout and its emptying after the
// payment take both, and the spoon shipped in it; back on the list, the
// search that its box shows still holds.
TEST_F(ShopSectionViewControllerTest, TheCartIsTheWholeCartWhateverTheSearch)
{
    ShopSectionViewController::setPayPalNewWSURLForTesting(QStringLiteral("http://127.0.0.1:1/checkout"));
    auto s = shop();
    auto query = element<TextFieldElement>(50);
    // The reference "q" lets the filter's "{q}" value take the field's text.
    query->reference = QStringLiteral("q");
    auto byName = std::make_shared<CollectionFilter>();
    byName->conditions.push_back(std::make_shared<CollectionFilterCondition>(
        QStringLiteral("name"), std::nullopt, CollectionOperator::includes, QStringLiteral("{q}"), QStringLiteral("q")));
    auto box = container<SearchBoxContainerElement>({query});
    box->filters = {byName};
    s->dataViews.front()->searchBox = box;
    auto screen = show(s);
    auto collection = s->collection();
    auto searchBox = subviewOf<SearchBoxContainerElementView>(*screen->view());
    ASSERT_TRUE(searchBox && searchBox->textFieldElementView());
    // Types the text, reports the change to the box, and applies it with a filter action, as a
    // user's search would.
    auto search = [&](const QString& text) {
        searchBox->textFieldElementView()->textField().setText(text);
        searchBox->fieldChange(text);
        act(ActionType::filter);
    };
    // Names of the rows the collection's current query holds, in order.
    auto names = [&] {
        QStringList out;
        for (int row = 0; row < collection->count(); ++row)
            out << collection->string(QStringLiteral("name"), row).value_or("-");
        return out;
    };

    search(QStringLiteral("Mug"));
    ASSERT_EQ(names(), QStringList{"Mug"});
    act(ActionType::view, QStringLiteral("detail 0"));
    act(ActionType::buy);
    // Buying opens the cart, which lists the whole cart (the Mug and the shipped spoon), not just
    // what the search allows.
    EXPECT_EQ(names(), (QStringList{"Mug", "Spoon"}));
    act(ActionType::back);
    act(ActionType::back);
    ASSERT_EQ(ids(*screen), std::vector<QString>{"products"});
    // Back on the list, the search for Mug filters the products again.
    EXPECT_EQ(names(), QStringList{"Mug"}) << "the box still reads Mug";

    search(QStringLiteral("Plate"));
    ASSERT_EQ(names(), QStringList{"Plate 50%+"});
    act(ActionType::view, QStringLiteral("detail 0"));
    act(ActionType::buy);
    // The cart now holds both purchases and the spoon, whatever the box reads.
    EXPECT_EQ(names(), (QStringList{"Mug", "Spoon", "Plate 50%+"}));
    act(ActionType::back);
    act(ActionType::back);
    EXPECT_EQ(names(), QStringList{"Plate 50%+"});

    act(ActionType::checkout);
    auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
    ASSERT_TRUE(page) << (alert() ? alert()->message().value_or("").toStdString() : std::string());
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(page->request()->body.mid(5))).object();
    QStringList paid;
    for (const auto& item : data.value(QStringLiteral("items")).toArray())
        paid << item.toObject().value(QStringLiteral("name")).toString();
    // 10 + 2.5 + 4 = 16.5 for the three references.
    EXPECT_EQ(paid, (QStringList{"M-2", "S-3", "P-4"}));
    EXPECT_EQ(data.value(QStringLiteral("amount")).toDouble(), 16.5);

    // Reports the payment as completed through the page's delegate, the same call a finished
    // payment makes.
    page->delegate.lock()->paypalPaymentCompleted(*page);
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return screen->currentDataView && screen->currentDataView->dataViewId == QStringLiteral("transaction_OK");
    }));
    for (qint64 key : {2, 3, 4})
        EXPECT_EQ(stored(*collection)[key], std::make_pair(0.0, 0.0)) << key;
}

// The payment server of the tests: answers the checkout POST with a page that
// sends the web view on as the case says.
class ShopPaymentFlowTest : public ShopSectionViewControllerTest {
protected:
    void SetUp() override
    {
        ShopSectionViewControllerTest::SetUp();
        // Sends checkout to this test's server, with the same return and cancel addresses as the
        // default URL.
        ShopSectionViewController::setPayPalNewWSURLForTesting(
            server.url(QStringLiteral("/paypal/mec/setCheckout.php?urlOk=http://ReturnURL&urlKo=http://CancelURL"))
                .toString());
    }
    void answer(int status, const QByteArray& html, const QByteArray& location = {})
    {
        // Each call replaces the handler, so a case's answer holds until the next answer.
        server.on(QStringLiteral("/paypal/mec/setCheckout.php"), [=](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply{.status = status, .body = html, .contentType = "text/html"};
            if (!location.isEmpty())
                reply.headers = {{"Location", location}};
            return reply;
        });
    }
    bool shows(const ShopSectionViewController& screen, const QString& id)
    {
        return platform::runMainLoopUntil(
            [&] {
                // True once the shop's top data view is the given one and the payment page has
                // gone.
                return screen.currentDataView && screen.currentDataView->dataViewId == id
                    && !stack.navigation->presentedViewController();
            });
    }
    // Checks out to the payment page and waits for its PAY button.
    void checkOut(PayPalViewController*& page)
    {
        act(ActionType::checkout);
        page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
        ASSERT_TRUE(page);
        // The page loads asynchronously, so this waits up to 20 seconds for the pay element to
        // exist.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return webviewtest::evaluated(*page->webView(), QStringLiteral("!!document.getElementById('pay')")).toBool(); },
            20000));
    }
    // PAY on the payment page, which goes.
    void pay(PayPalViewController& page)
    {
        webviewtest::evaluated(*page.webView(), QStringLiteral("document.getElementById('pay').click(); true"));
        // The page ends the payment by leaving when it reaches the return address, so this waits
        // for nothing to be presented.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return !stack.navigation->presentedViewController(); }, 20000));
    }

    LocalHttpServer server;
};

TEST_F(ShopPaymentFlowTest, TheServersSentinelsEndThePaymentAndAPaidCartIsEmptied)
{
    struct Case {
        const char* name;
        int status;
        QByteArray html;
        QByteArray location;
        QString shown;
    };
    // A script or an HTTP 302 to the return address counts as paid. A meta refresh to the cancel
    // address counts as cancelled.
    const Case cases[] = {
        {"paid, page redirect", 200, "<html><body><script>location.href = 'http://ReturnURL/';</script></body></html>",
         {}, QStringLiteral("transaction_OK")},
        {"paid, HTTP redirect", 302, "", "http://ReturnURL/", QStringLiteral("transaction_OK")},
        {"cancelled", 200,
         "<html><head><meta http-equiv='refresh' content='0; url=http://CancelURL/'></head><body></body></html>", {},
         QStringLiteral("transaction_KO")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.html, c.location);
        auto s = shop();
        auto screen = show(s);
        auto collection = s->collection();
        // Counting before the checkout shows that exactly one POST belongs to this case.
        const int before = server.requestCount(QStringLiteral("/paypal/mec/setCheckout.php"));
        act(ActionType::checkout);
        ASSERT_TRUE(dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController()));
        ASSERT_TRUE(shows(*screen, c.shown));
        EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "cart", c.shown}));

        const auto requests = server.requests(QStringLiteral("/paypal/mec/setCheckout.php"));
        ASSERT_EQ(int(requests.size()), before + 1);
        const auto& post = requests.back();
        EXPECT_EQ(post.method, QStringLiteral("POST"));
        EXPECT_EQ(post.query.value(QStringLiteral("urlOk")), QStringLiteral("http://ReturnURL"));
        EXPECT_EQ(post.query.value(QStringLiteral("urlKo")), QStringLiteral("http://CancelURL"));
        // The server decodes the form, so data is plain JSON here: only the spoon, 2.5.
        const QJsonObject data = QJsonDocument::fromJson(post.form.value(QStringLiteral("data")).toUtf8()).object();
        EXPECT_EQ(data.value(QStringLiteral("amount")).toDouble(), 2.5);
        ASSERT_EQ(data.value(QStringLiteral("items")).toArray().size(), 1);
        EXPECT_EQ(data.value(QStringLiteral("items")).toArray()[0].toObject().value(QStringLiteral("name")),
                  QStringLiteral("S-3"));

        // Paid: the cart is empty, so the same products can't be paid twice.
        const bool paid = c.shown == QStringLiteral("transaction_OK");
        // A paid cart is zeroed. A cancelled one keeps the spoon at 1 with subtotal 2.5.
        EXPECT_EQ(stored(*collection)[3], paid ? std::make_pair(0.0, 0.0) : std::make_pair(1.0, 2.5));
        EXPECT_EQ(collection->count(), paid ? 0 : 1);

        stack.navigation->popViewController(false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
        // The next case starts from the shipped cart.
        if (paid)
            collection->setValueOfRecord(QStringLiteral("1"), QStringLiteral("amount"), 3);
    }
}

TEST_F(ShopPaymentFlowTest, AFrameWithoutAnOriginOnThePaymentPageNeitherPaysNorEmptiesTheCart)
{
    // The payment page shows another site in a frame sandboxed without
    // allow-same-origin, which leads the whole page to the return address.
    QUrl frame = server.url(QStringLiteral("/leader"));
    // The frame's host differs from the server's address, so the frame has another origin than the
    // payment page.
    frame.setHost(QStringLiteral("localhost"));
    answer(200, "<html><body><iframe sandbox='allow-top-navigation allow-scripts' src='" + frame.toString().toUtf8()
                    + "'></iframe></body></html>");
    server.on(QStringLiteral("/leader"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<script>top.location.href = 'http://ReturnURL/';</script>",
                                      .contentType = "text/html"};
    });
    LogCapture log;
    auto s = shop();
    auto screen = show(s);
    auto collection = s->collection();
    act(ActionType::checkout);
    auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
    ASSERT_TRUE(page);
    // The host is matched in lower case; it shows the web view did start loading the return
    // address.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Loading URL: http://returnurl/")); })) << log.messages().join(QStringLiteral("\n")).toStdString();
    bool ran = false;
    // One more turn of the main queue lets any reaction to that load run before checking.
    platform::DispatchQueue::main().async([&] { ran = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return ran; }));

    // The load is logged as refused because its request came from a frame without an origin of its
    // own.
    EXPECT_TRUE(log.contains(QStringLiteral("came from a frame without an origin of its own")));
    // The page is still up, the cart still lists the spoon, and no outcome view is pushed.
    EXPECT_EQ(stack.navigation->presentedViewController(), page);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"products", "cart"}));
    EXPECT_EQ(stored(*collection)[3], std::make_pair(1.0, 2.5));
    EXPECT_EQ(collection->count(), 1);
    stack.navigation->dismiss(false);
    stack.navigation->popViewController(false);
    SectionManager::sharedInstance().setCurrentSection(nullptr);
}

// The payment page is up when its shop's screen goes: a push's link to
// another section, with or without its alert, the tab bar to a section over
// an anchored shop, Back, or a second checkout. PAY on the payment server's
// page ends the payment all the same: the page goes, what was paid leaves the
// cart, and transaction_OK shows when the shop is next in front.
TEST_F(ShopPaymentFlowTest, APaymentEndsWhateverTookItsShopsScreen)
{
    answer(200, "<html><body><form method='post' action='/pay'><button id='pay'>PAY</button></form></body></html>");
    // The page's form posts to /pay, which redirects to the return address, so PAY ends the
    // payment.
    server.reply(QStringLiteral("/pay"), 302, "", {{"Location", "http://ReturnURL/"}});
    auto other = std::make_shared<InfoSection>(2);
    auto& sections = SectionManager::sharedInstance();
    struct Case {
        const char* name;
        bool anchoredShop;
        std::function<void()> takeTheScreen;
        // The shop's data views once it is in front again.
        std::vector<QString> shown;
    };
    const Case cases[] = {
        {"a push's link", false, [&] { sections.openSection(other); }, {"products", "transaction_OK"}},
        {"a push's link with its alert", false,
         [&] {
             auto alert = platform::AlertController::make(QStringLiteral("News"), QStringLiteral("Offers"),
                                                          platform::AlertControllerStyle::alert);
             alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
             stack.navigation->present(alert, true, [&] { sections.openSection(other); });
             // openSection runs in the alert's completion, so section 2 has already replaced the
             // shop under the alert.
             ASSERT_EQ(stack.stackIds(), (std::vector<int>{1, 2}));
             alert->select(alert->actions().front());
         },
         {"products", "transaction_OK"}},
        {"the tab bar over an anchored shop", true, [&] { sections.openSection(other); },
         {"products", "cart", "transaction_OK"}},
        {"Back", false, [&] { sections.goBack(); }, {"products", "transaction_OK"}},
        {"a second checkout", false, [&] { act(ActionType::checkout); }, {"products", "cart", "transaction_OK"}},
    };
    // The first section, under the shop, for Back to return to.
    stack.navigation->pushViewController(SectionFactory::sectionViewController(std::make_shared<InfoSection>(1)), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = shop();
        s->anchor = c.anchoredShop;
        show(s);
        // The shop is made the current section, so openSection and goBack treat it as the screen
        // being left.
        sections.setCurrentSection(s);
        auto collection = s->collection();
        PayPalViewController* page = nullptr;
        ASSERT_NO_FATAL_FAILURE(checkOut(page));

        c.takeTheScreen();
        // Taking the shop's screen leaves the payment page presented.
        ASSERT_EQ(stack.navigation->presentedViewController(), page);
        ASSERT_NO_FATAL_FAILURE(pay(*page));
        EXPECT_EQ(stored(*collection)[3], std::make_pair(0.0, 0.0));
        // The gift card has amount 0, so it is not in the cart. Its shipped subtotal of 5 is left
        // as it was.
        EXPECT_EQ(stored(*collection)[5], std::make_pair(0.0, 5.0));

        sections.openSection(s);
        auto* screen = dynamic_cast<ShopSectionViewController*>(stack.navigation->topViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(ids(*screen), c.shown);
        // The outcome was shown on reopening, so nothing is left waiting.
        EXPECT_FALSE(s->unshownOutcome);
        // &c - cases is the case index, so each case adds exactly one PAY.
        EXPECT_EQ(server.requestCount(QStringLiteral("/pay")), int(&c - cases) + 1);

        stack.navigation->popToViewController(stack.navigation->viewControllers()[1].get(), false);
        sections.setCurrentSection(nullptr);
        // Ships the spoon in the cart again for the next case.
        collection->setValueOfRecord(QStringLiteral("1"), QStringLiteral("amount"), 3);
    }
}

// The shop's screen was taken while the user paid, and the player quits
// before the shop is in front again: its next start shows the outcome, once.
TEST_F(ShopPaymentFlowTest, APaymentsOutcomeWaitsForItsShopAcrossAQuit)
{
    answer(200, "<html><body><form method='post' action='/pay'><button id='pay'>PAY</button></form></body></html>");
    server.reply(QStringLiteral("/pay"), 302, "", {{"Location", "http://ReturnURL/"}});
    auto& sections = SectionManager::sharedInstance();
    stack.navigation->pushViewController(SectionFactory::sectionViewController(std::make_shared<InfoSection>(1)), false);
    auto s = shop();
    show(s);
    sections.setCurrentSection(s);
    PayPalViewController* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(checkOut(page));
    sections.openSection(std::make_shared<InfoSection>(2));
    ASSERT_NO_FATAL_FAILURE(pay(*page));
    // The shop was not in front when the payment ended, so its outcome is kept for later.
    ASSERT_TRUE(s->unshownOutcome);

    const auto start = [&] {
        // What only memory held is lost; a new start reads the app and the user's defaults anew.
        stack.navigation->popToViewController(stack.navigation->viewControllers()[1].get(), false);
        sections.setCurrentSection(nullptr);
        // The next start loses whatever only memory held: the section's outcome, the section
        // object and the cached defaults. Only what was written to the user defaults can bring
        // back the outcome.
        s->unshownOutcome.reset();
        s = shop();
        platform::UserDefaults::standard().reload();
        sections.openSection(s);
        auto* screen = dynamic_cast<ShopSectionViewController*>(stack.navigation->topViewController());
        return screen ? ids(*screen) : std::vector<QString>{};
    };
    // The first start shows transaction_OK; the second shows only the products, so the outcome is
    // shown once.
    EXPECT_EQ(start(), (std::vector<QString>{"products", "transaction_OK"}));
    EXPECT_EQ(start(), std::vector<QString>{"products"});
}

// What the payment server gets: the total with every digit it has, and no
// checkout for a cart that costs nothing or whose price is no number; each
// price shows as written.
TEST_F(ShopPaymentFlowTest, TheTotalGoesOutExactOrTheCheckoutSaysWhyNot)
{
    answer(200, "<html><body>Pay here</body></html>");
    const double infinite = std::numeric_limits<double>::infinity();
    struct Product {
        qint64 key;
        QVariant price; // as the database holds it: a real or a text
        QString shown;
    };
    struct Case {
        const char* name;
        // One of each in the cart, the spoon alone unless more are named.
        std::vector<Product> cart;
        // The "amount" of the form, or the alert's message.
        QString sent;
        QString refusal = {};
        QString currency = QStringLiteral("EUR");
        // A product in the cart whose column is empty.
        const char* emptied = nullptr;
    };
    const QString notANumber = L10n::cartPriceNotANumber(QStringLiteral("Spoon"));
    // 1e15 + 4.75 and KWD's 1.125 + 27.59 = 28.715 go out with every digit. 19.999 in euros and
    // 1500.50 in yen are finer than the currency and refused. Near 1e16 doubles are 2 apart, so
    // 1e16 + 0.05 cannot be held and is too long.
    const Case cases[] = {
        {"cents beside a large total", {{3, 1e15, "1000000000000000"}, {2, 4.75, "4.75"}}, "1000000000000004.75"},
        {"three decimals in a currency of thousandths", {{3, 1.125, "1.125"}, {2, 27.59, "27.59"}}, "28.715", {},
         QStringLiteral("KWD")},
        {"yen", {{3, 1500.0, "1500"}}, "1500", {}, QStringLiteral("JPY")},
        // Finer than the currency's smallest unit: refused with the figure the cart shows.
        {"three decimals in euros", {{3, 19.999, "19.999"}, {2, 4.75, "4.75"}}, {},
         L10n::cartPriceFinerThanCurrency(QStringLiteral("Spoon"), QStringLiteral("19.999"), QStringLiteral("EUR"))},
        {"half a yen", {{3, 1500.5, "1500.50"}}, {},
         L10n::cartPriceFinerThanCurrency(QStringLiteral("Spoon"), QStringLiteral("1500.50"), QStringLiteral("JPY")),
         QStringLiteral("JPY")},
        // Counted in the cart's total, so never left out of the payment.
        {"no reference", {{3, 2.5, "2.50"}, {2, 4.75, "4.75"}}, {}, L10n::cartProductWithoutReference(QStringLiteral("Mug")),
         QStringLiteral("EUR"), "reference"},
        {"no name", {{3, 2.5, "2.50"}, {2, 4.75, "4.75"}}, {}, L10n::cartProductWithoutName(QStringLiteral("M-2")),
         QStringLiteral("EUR"), "name"},
        {"past what a double holds", {{3, 1e16, "10000000000000000"}, {2, 0.05, "0.05"}}, {}, L10n::cartTotalTooLong()},
        {"nothing to pay", {{3, 0.0, "0"}}, {}, L10n::cartNothingToPay()},
        {"NaN", {{3, QStringLiteral("NaN"), "NaN"}}, {}, notANumber},
        {"0x10", {{3, QStringLiteral("0x10"), "0x10"}}, {}, notANumber},
        {"1,5", {{3, QStringLiteral("1,5"), "1,5"}}, {}, notANumber},
        {"1e400 as text", {{3, QStringLiteral("1e400"), "1e400"}}, {}, notANumber},
        {"1e400 as a real", {{3, infinite, "Inf"}}, {}, notANumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = shop(true, c.currency);
        show(s);
        auto collection = s->collection();
        {
            // Written as a shipped database holds them, past the app's own writes.
            SQLite::Database db(collection->workingCopyPath()->toStdString(), SQLite::OPEN_READWRITE, 5000);
            // Clears every amount, so the cart holds only the products a case lists.
            db.exec("UPDATE items SET amount = 0, subtotal = 0");
            db.exec("UPDATE items SET name = 'Mug', reference = 'M-2' WHERE plovID = 2");
            if (c.emptied)
                db.exec(std::string("UPDATE items SET ") + c.emptied + " = NULL WHERE plovID = 2");
            for (const Product& p : c.cart) {
                // A real price also becomes the subtotal of one unit. A text price gets a subtotal
                // of 0, as it has no number to multiply.
                SQLite::Statement update(db, "UPDATE items SET price = ?, amount = 1, subtotal = ? WHERE plovID = ?");
                if (p.price.typeId() == QMetaType::Double) {
                    update.bind(1, p.price.toDouble());
                    update.bind(2, p.price.toDouble());
                } else {
                    update.bind(1, p.price.toString().toStdString());
                    update.bind(2, 0.0);
                }
                update.bind(3, int64_t(p.key));
                update.exec();
            }
        }
        // A write of the app's own reads the result again.
        collection->setValueOfRecord(QStringLiteral("Name: (name)"), QStringLiteral("label"), 3);
        for (const Product& p : c.cart) {
            ASSERT_TRUE(collection->seekKey(p.key));
            // Each price is displayed as written: integers without decimals, fractions to two
            // places at least, text as stored, an infinite real as "Inf".
            EXPECT_EQ(collection->string(QStringLiteral("price")), std::optional<QString>(p.shown));
        }
        act(ActionType::checkout);
        // Something is presented either way, the payment page or an alert, so this waits up to 20
        // seconds for it.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return stack.navigation->presentedViewController(); }, 20000));
        auto* page = dynamic_cast<PayPalViewController*>(stack.navigation->presentedViewController());
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(page) << (alert() ? alert()->message().value_or("").toStdString() : std::string());
            const QByteArray body = QByteArray::fromPercentEncoding(page->request()->body.mid(5));
            // The amount is the form's first key, written with every digit of the total.
            EXPECT_TRUE(body.startsWith("{\"amount\":" + c.sent.toUtf8() + ",")) << body.toStdString();
        } else {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->message(), std::optional<QString>(c.refusal));
        }
        // Dismisses the page or alert and pops to the root so the next case starts on a fresh
        // shop.
        stack.navigation->dismiss(false);
        stack.navigation->popToRootViewController(false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}

} // namespace
