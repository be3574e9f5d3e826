/*
 * Checks that CalculationElementView shows an aggregate of one record field over the current
 * collection. The label is filled only when the setAction notification is posted after a
 * collection becomes current. Sums are written with at least one decimal place and no digit
 * grouping, and are added as decimals, so repeated fractions come out exact. The second test also
 * checks that the distanceTo operator shows the same figure, that a text field sums to 0.0, and
 * that the view draws no background and takes no tap even when its element names both.
 */
#include "Views/Element/CalculationElementView.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Managers/CollectionManager.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>

using namespace player;

// The figure on screen is the sum of the figures stored, added as decimals.
TEST(CalculationElementViewTest, ShowsTheSumOfTheFiguresWritten)
{
    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host;
    auto e = testsupport::element<CalculationElement>();
    e->field = QStringLiteral("v");
    // The factory must return a CalculationElementView for this element, or the cast yields null
    // and the test stops.
    auto view = std::dynamic_pointer_cast<CalculationElementView>(ElementFactory::elementView(e));
    ASSERT_TRUE(view);
    // One view is shown once and reused for every case. Each case changes only the current
    // collection.
    host.show(view);
    const struct {
        const char* name;
        std::vector<QVariant> terms;
        const char* shown;
    } cases[] = {
        {"whole", {qint64(12)}, "12.0"},
        {"no value", {QVariant()}, "0.0"},
        {"a half", {2.5}, "2.5"},
        {"no grouping", {qint64(1234000), qint64(567)}, "1234567.0"},
        {"100 times 0.10", std::vector<QVariant>(100, 0.10), "10.0"},
        {"300 times 19.99", std::vector<QVariant>(300, 19.99), "5997.0"},
        {"a coupon taking all", {0.10, 0.20, -0.30}, "0.0"},
        {"cents beside a large figure", {1e15, 0.10}, "1000000000000000.1"},
        {"text that is a number", {QStringLiteral("0.25"), 0.5}, "0.75"},
    };
    // The counter gives each case its own collection name.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CollectionDatabaseBuilder db;
        db.field("v", FieldType::number);
        // Record keys start at 1.
        qint64 key = 0;
        for (const QVariant& term : c.terms)
            db.record(++key, term.isValid() ? QVariantMap{{"v", term}} : QVariantMap{});
        auto collection = fixture.load(QStringLiteral("sums%1").arg(++n), db);
        ASSERT_TRUE(collection);
        // The collection is prepared before it becomes current.
        collection->prepare();
        CollectionManager::setCurrent(collection);
        // Posting setAction is what makes the view recompute its label.
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        host.layout();
        EXPECT_EQ(view->label().text(), QString::fromLatin1(c.shown));
    }
}

TEST(CalculationElementViewTest, SumsTheFieldOnceACollectionIsCurrent)
{
    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host;
    // Shading 0 exists and every element below names it, yet the view must still show no
    // background.
    testsupport::ElementViewHost::loadShadings({testsupport::ShadingFixture::solid(Qt::red)});

    auto calculation = [](const QString& field, CalculationElement::Operator op) {
        auto e = testsupport::element<CalculationElement>();
        e->field = field;
        e->calcOperator = op;
        e->backgroundShading = 0;
        // Each element carries a section action, yet the view must take no tap.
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
    // Before any collection is current the label is empty.
    EXPECT_EQ(label(sum), "");

    auto collection = fixture.load("shop", testsupport::CollectionFixture::sampleShop(1700000000));
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    EXPECT_EQ(label(sum), "") << "nothing shows before the next Set";
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_EQ(label(sum), "21.75");
    EXPECT_EQ(label(distance), "21.75");
    // The name field holds text, and it sums to 0.0.
    EXPECT_EQ(label(text), "0.0");

    // No background fill and no tap.
    EXPECT_TRUE(sum->gestureRecognizers().empty());
    EXPECT_FALSE(sum->backgroundColor());
    EXPECT_FALSE(sum->layer().gradient());
}
