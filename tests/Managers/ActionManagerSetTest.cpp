/*
 * Tests ActionManager::set, which takes a parameter of the form target=value. ActionManagerSetTest
 * covers brace targets naming var. or cookie. variables held in VariableManager.
 * ActionManagerSetFieldTest decodes two collections built from the same sample, plus a text
 * resource, into ResourceManager. It then covers parenthesised targets that write a field of a
 * collection's first row. Both fixtures reset the shared singletons around each test so that no
 * values carry over.
 */
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/VariableManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/CollectionFixture.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

class ActionManagerSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        variables().resetForTesting();
        GlobalVariablesManager::resetForTesting();
    }
    void TearDown() override
    {
        variables().resetForTesting();
        GlobalVariablesManager::resetForTesting();
    }
    static VariableManager& variables() { return VariableManager::sharedInstance(); }
    static void set(const QString& parameter) { ActionManager::sharedInstance().set(parameter); }

    testsupport::TestHome home;
};

TEST_F(ActionManagerSetTest, ScriptVariableTargets)
{
    variables().put("var.name", "Ann");
    struct Case {
        QString parameter;
        QString name;
        QString stored;
    };
    // Spaces around name and value are trimmed, and placeholders in the value are filled before
    // storing. An unset variable is stored as the text null, and an empty value is stored as an
    // empty text. Everything after the first = sign belongs to the value, including further =
    // signs in a URL.
    const Case cases[] = {
        {"{var.count}=5", "var.count", "5"},
        {"{ var.x } = John Smith ", "var.x", "John Smith"},
        {"{var.greeting}=Hi {var.name}", "var.greeting", "Hi Ann"},
        {"{var.os}={os}", "var.os", "ios"},
        {"{var.unset}={var.never}", "var.unset", "null"},
        {"{var.url}=http://h/p?a=1&b=2", "var.url", "http://h/p?a=1&b=2"},
        // Collection placeholders in the value are written literally.
        {"{var.field}=(title)", "var.field", "(title)"},
        {"{var.empty}=", "var.empty", ""},
        {"{cookie.user}=ann", "cookie.user", "ann"},
    };
    for (const Case& c : cases) {
        set(c.parameter);
        EXPECT_EQ(variables().getString(c.name), c.stored) << c.parameter.toStdString();
    }
    // A cookie. target is also written to UserDefaults under the same name.
    EXPECT_EQ(platform::UserDefaults::standard().string("cookie.user"), QString("ann"));
}

TEST_F(ActionManagerSetTest, MalformedParametersChangeNothing)
{
    variables().put("var.x", "old");
    // Each parameter lacks something set needs: an = sign, a name, a target wrapped in braces, or
    // a var. or cookie. prefix.
    for (const char* parameter : {"{var.x}", "", "=5", "var.x=5", " var.x = 5", "[var.x]=5", "{other.x}=5"}) {
        set(parameter);
        EXPECT_EQ(variables().getString("var.x"), "old") << parameter;
    }
    // The rejected {other.x} target must not create a variable either.
    EXPECT_EQ(variables().getString("other.x"), "");
}

// Two collections "shop" and "stock" of the sample products, and a text resource "note".
class ActionManagerSetFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both collections come from the same sample and the same time, so they start with
        // identical rows.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(testsupport::CollectionFixture::sampleShop(now).write(fx.bundleCopy("shop")));
        ASSERT_TRUE(testsupport::CollectionFixture::sampleShop(now).write(fx.bundleCopy("stock")));
        ResourceManager::sharedInstance().resetForTesting();
        testsupport::AppFileWriter w;
        // The note entry gives a resource name that exists but does not cast to
        // CollectionResource.
        testsupport::writeResourceTable(w, {testsupport::ResourceFixture{.type = 7, .name = QStringLiteral("shop")},
                                            testsupport::ResourceFixture{.type = 7, .name = QStringLiteral("stock")},
                                            testsupport::ResourceFixture::text("note")});
        BinaryReader reader(w.data());
        ASSERT_TRUE(ResourceManager::sharedInstance().decode(reader));
        shop = collection("shop");
        stock = collection("stock");
        // Every test dereferences both pointers, so a failed cast stops the test here.
        ASSERT_TRUE(shop && stock);
        VariableManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().put("var.x", "7");
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }
    static std::shared_ptr<CollectionResource> collection(const QString& name)
    {
        return std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(name));
    }
    static void set(const QString& parameter) { ActionManager::sharedInstance().set(parameter); }

    testsupport::CollectionFixture fx;
    std::shared_ptr<CollectionResource> shop;
    std::shared_ptr<CollectionResource> stock;
};

TEST_F(ActionManagerSetFieldTest, FieldTargets)
{
    // A field with no collection name writes into the current collection, which is shop here.
    CollectionManager::setCurrent(shop);
    struct Case {
        QString parameter;
        std::shared_ptr<CollectionResource> collection;
        QString field;
        QString written;
    };
    // 12.5 reads back as 12.50. A name part after the field is ignored, so stock.category.extra
    // writes category. Spaces around the collection name, the field and the value are trimmed.
    const Case cases[] = {
        {"(name)=Pear", shop, "name", "Pear"},
        {"(price)=12.5", shop, "price", "12.50"},
        {"(stock.name)=Kiwi", stock, "name", "Kiwi"},
        {"(stock.category.extra)=nuts", stock, "category", "nuts"},
        {"( stock . name ) = Big Apple ", stock, "name", "Big Apple"},
        // Placeholders in a field's value are written literally.
        {"(shop.category)={var.x} (name)", shop, "category", "{var.x} (name)"},
    };
    for (const Case& c : cases) {
        set(c.parameter);
        // Every case writes row 0 of its collection.
        EXPECT_EQ(c.collection->string(c.field, 0), c.written) << c.parameter.toStdString();
    }
}

TEST_F(ActionManagerSetFieldTest, UnknownCollectionsChangeNothing)
{
    // No collection is current in this test, note is not a collection, and ghost does not exist.
    // So none of these targets may query either collection.
    for (const char* parameter : {"(name)=Pear", "(note.name)=Pear", "(ghost.name)=Pear"}) {
        set(parameter);
        SCOPED_TRACE(parameter);
        EXPECT_FALSE(shop->hasResult());
        EXPECT_FALSE(stock->hasResult());
    }
    // The rows are queried only now, and they still hold the sample's Apple.
    shop->prepare();
    stock->prepare();
    EXPECT_EQ(shop->string("name", 0), "Apple");
    EXPECT_EQ(stock->string("name", 0), "Apple");
}

TEST_F(ActionManagerSetFieldTest, AnUnqueriedCollectionIsQueriedFirst)
{
    CollectionManager::setCurrent(stock);
    ASSERT_FALSE(stock->hasResult());
    set("(name)=Plum");
    EXPECT_TRUE(stock->hasResult());
    EXPECT_EQ(stock->string("name", 0), "Plum");
}

} // namespace
