#include "Views/Element/CalculationElementView.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>

using namespace player;

TEST(CalculationElementViewTest, ShowsTheSumAsItsTermsRead)
{
    const struct {
        double sum;
        const char* shown;
    } cases[] = {{12, "12.0"},
                 {0, "0.0"},
                 {2.5, "2.5"},
                 {1234567, "1234567.0"},
                 {-3, "-3.0"},
                 {0.1 + 0.2, "0.3"},
                 // What a cart of 19.99, 19.99 and 20.29 sums to in binary.
                 {60.269999999999996, "60.27"},
                 {1.0 / 3, "0.333333333333333"},
                 {1e20, "1e+20"}};
    for (const auto& c : cases)
        EXPECT_EQ(CalculationElementView::formatSum(c.sum), c.shown) << c.sum;
}

TEST(CalculationElementViewTest, SumsTheFieldOnceACollectionIsCurrent)
{
    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host;
    testsupport::ElementViewHost::loadShadings({testsupport::ShadingFixture::solid(Qt::red)});

    auto calculation = [](const QString& field, CalculationElement::Operator op) {
        auto e = testsupport::element<CalculationElement>();
        e->field = field;
        e->calcOperator = op;
        e->backgroundShading = 0;
        e->action = std::make_shared<Action>(ActionType::section, "1");
        return e;
    };
    auto sum = std::dynamic_pointer_cast<CalculationElementView>(
        ElementFactory::elementView(calculation("price", CalculationElement::Operator::sum)));
    ASSERT_TRUE(sum);
    auto distance = ElementFactory::elementView(calculation("price", CalculationElement::Operator::distanceTo));
    auto text = ElementFactory::elementView(calculation("name", CalculationElement::Operator::sum));
    auto label = [](const std::shared_ptr<ElementView>& v) {
        return std::static_pointer_cast<CalculationElementView>(v)->label().text();
    };
    EXPECT_EQ(label(sum), "");

    auto collection = fixture.load("shop", testsupport::CollectionFixture::sampleShop(1700000000));
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    EXPECT_EQ(label(sum), "") << "nothing shows before the next Set";
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_EQ(label(sum), "21.75");
    EXPECT_EQ(label(distance), "21.75");
    EXPECT_EQ(label(text), "0.0");

    // No background fill and no tap.
    EXPECT_TRUE(sum->gestureRecognizers().empty());
    EXPECT_FALSE(sum->backgroundColor());
    EXPECT_FALSE(sum->layer().gradient());
}
