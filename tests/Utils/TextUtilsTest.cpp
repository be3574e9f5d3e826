/*
 * Checks text substitution against a sample shop collection: braces name variables, brackets name
 * fields of the current record, and newlines become line breaks only when the text turns out to be
 * HTML. SetUp writes the shop fixture, decodes a one-entry resource table naming it and makes it
 * current. SetUp and TearDown both reset the shared managers, so no test sees another's state.
 */
#include "Utils/TextUtils.h"
#include "Managers/CollectionManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/VariableManager.h"
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"
#include "support/ResourceWriter.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

// The sample products as the current collection, its cursor on "Apple" at 1.50.
class TextUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes the sample shop into the bundle copy named "shop", the name the resource table
        // below refers to.
        ASSERT_TRUE(
            testsupport::CollectionFixture::sampleShop(QDateTime::currentSecsSinceEpoch()).write(fx.bundleCopy("shop")));
        ResourceManager::sharedInstance().resetForTesting();
        testsupport::AppFileWriter w;
        // A single resource named "shop"; the cast below requires it to decode as a collection.
        testsupport::writeResourceTable(w, {testsupport::ResourceFixture{.type = 7, .name = QStringLiteral("shop")}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(ResourceManager::sharedInstance().decode(reader));
        auto shop = std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(QStringLiteral("shop")));
        ASSERT_TRUE(shop);
        shop->prepare();
        CollectionManager::setCurrent(shop);
        GlobalVariablesManager::resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }

    testsupport::CollectionFixture fx;
};

TEST_F(TextUtilsTest, Replace)
{
    auto& variables = VariableManager::sharedInstance();
    // A variable whose value is "(name)" shows that a field named through a variable is still
    // replaced.
    variables.put("var.field", "(name)");
    variables.put("var.bold", "<b>x</b>");
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"", ""},
        {"one\ntwo", "one\ntwo"},
        {"one\n<b>two</b>\r\nthree", "one<br/><b>two</b>\r<br/>three"},
        {"{os}: (name) at (price)", "ios: Apple at 1.50"},
        // Braces go first, so a variable may name a field; the field's own text is final.
        {"{var.field}", "Apple"},
        {"(shop.name) {var.never}", "Apple null"},
        // An inserted value can make the text HTML.
        {"a\n{var.bold}", "a<br/><b>x</b>"},
        {"x < y\nand y > z", "x < y\nand y > z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextUtils::replace(c.text), c.expected) << c.text.toStdString();
    // Absent text stays absent rather than becoming empty.
    EXPECT_EQ(TextUtils::replace(std::nullopt), std::nullopt);
}

TEST_F(TextUtilsTest, CheckAndReplaceReportsWhatTheTextHeld)
{
    struct Case {
        std::optional<QString> text;
        std::optional<QString> replaced;
        bool global, location, placemark, collection;
    };
    // The value put in for global variables that cannot be resolved here, such as the address and
    // location.
    const QString unknown = GlobalVariablesManager::fdNotFoundVariableValue();
    // {address} counts as global and placemark, {location} as global and location, a bracketed
    // field as collection; unknown names like (note) and {x} are left as written but still set
    // their kind.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false, false, false},
        {"", "", false, false, false, false},
        {"{address}", unknown, true, false, true, false},
        {"{location}", unknown, true, true, false, false},
        {"(name)", "Apple", false, false, false, true},
        {"{os} (name)", "ios Apple", true, false, false, true},
        {"(note) {x}", "(note) {x}", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>").toStdString());
        const TextUtils::CheckedText checked = TextUtils::checkAndReplace(c.text);
        EXPECT_EQ(checked.text, c.replaced);
        EXPECT_EQ(checked.hasGlobalVariables, c.global);
        EXPECT_EQ(checked.hasLocationVariables, c.location);
        EXPECT_EQ(checked.hasPlacemarkVariables, c.placemark);
        EXPECT_EQ(checked.hasCollectionVariables, c.collection);
    }
}

} // namespace
