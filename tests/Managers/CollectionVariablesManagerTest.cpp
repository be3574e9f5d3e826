/*
 * Tests how CollectionVariablesManager replaces parenthesised placeholders in text with values
 * from collection resources. Setup writes the sample shop data, then decodes a resource table with
 * two type-7 entries and a text resource. It then fetches "shop" as a CollectionResource and
 * prepares it. A bare "(field)" resolves only against the collection that CollectionManager holds
 * as current, while "(resource.field)" names its collection directly. Placeholders that resolve to
 * nothing stay as written, and values can be percent-encoded for URLs.
 */
#include "Managers/CollectionManager.h"
#include "Managers/CollectionVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"
#include "support/ResourceWriter.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class CollectionVariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sample data is written before the resource table is decoded, since the shop resource
        // is prepared from it at the end of setup.
        ASSERT_TRUE(CollectionFixture::sampleShop(QDateTime::currentSecsSinceEpoch()).write(fx.bundleCopy("shop")));
        ResourceManager::sharedInstance().resetForTesting();
        AppFileWriter w;
        writeResourceTable(w, {ResourceFixture{.type = 7, .name = QStringLiteral("shop")},
                               ResourceFixture{.type = 7, .name = QStringLiteral("unused")},
                               ResourceFixture::text("note")});
        BinaryReader reader(w.data());
        ASSERT_TRUE(ResourceManager::sharedInstance().decode(reader));
        // The shop entry must decode as a CollectionResource, or the cast yields null and setup
        // stops at the next assertion.
        shop = std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(QStringLiteral("shop")));
        ASSERT_TRUE(shop);
        shop->prepare();
    }
    void TearDown() override { ResourceManager::sharedInstance().resetForTesting(); }

    static std::optional<QString> replace(const std::optional<QString>& text, bool encoded = false)
    {
        return CollectionVariablesManager::replaceCollectionVariables(text, encoded);
    }

    CollectionFixture fx;
    std::shared_ptr<CollectionResource> shop;
};

} // namespace

TEST_F(CollectionVariablesTest, BarePlaceholdersNeedACurrentCollection)
{
    // With no current collection, the bare "(price)" stays as written, but the qualified
    // "(shop.price)" already resolves.
    EXPECT_EQ(replace("Price: (price)"), QStringLiteral("Price: (price)"));
    EXPECT_EQ(replace("Price: (shop.price)"), QStringLiteral("Price: 1.50"));
    CollectionManager::setCurrent(shop);
    EXPECT_EQ(replace("Price: (price)"), QStringLiteral("Price: 1.50"));
    shop->seek(1);
    EXPECT_EQ(replace("(name) at (place)"), QStringLiteral("Banana at (shop.place)")); // no position
    shop->seek(0);
    EXPECT_EQ(replace("(name) at (place)"), QStringLiteral("Apple at 40.0,-3.0"));
    // A search with no match: no record, no values, and no placeholders shown.
    shop->startSearchMode();
    // Inside a search with no match, known placeholders, qualified ones included, become empty,
    // while the unknown "(see below)" is kept.
    EXPECT_EQ(replace("(name) at (place), (shop.name) (see below)"), QStringLiteral(" at ,  (see below)"));
}

TEST_F(CollectionVariablesTest, ReplacementCases)
{
    CollectionManager::setCurrent(shop);
    struct Case {
        std::optional<QString> text;
        std::optional<QString> expected;
        bool encoded = false;
    };
    // Absent text stays absent. Stray or doubled parentheses are left alone. Segments after the
    // field in "(shop.price.extra)" are ignored. The text resource, a missing name and the unused
    // entry all leave their placeholders unchanged. Non-ASCII text around a placeholder survives
    // replacement.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"no placeholders", "no placeholders"},
        {")", ")"},
        {"((name))", "((name))"},
        {"(see below)", "(see below)"},
        {"(shop.price.extra)", "1.50"},
        {"(note.price) (ghost.price) (unused.price)", "(note.price) (ghost.price) (unused.price)"},
        {"(name)/(name) (shop.name)", "Apple/Apple Apple"},
        {"\U0001F600 e\u0301 (name)", "\U0001F600 e\u0301 Apple"},
        {"(name)", "Apple", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>").toStdString());
        EXPECT_EQ(replace(c.text, c.encoded), c.expected);
    }
    // A lone ")" counts as having variables even though replacement leaves it unchanged. Empty and
    // absent text do not count.
    EXPECT_TRUE(CollectionVariablesManager::hasCollectionVariables(QStringLiteral(")")));
    EXPECT_FALSE(CollectionVariablesManager::hasCollectionVariables(QString()));
    EXPECT_FALSE(CollectionVariablesManager::hasCollectionVariables(std::nullopt));
}

TEST_F(CollectionVariablesTest, EncodedValuesKeepThePathCharacters)
{
    CollectionManager::setCurrent(shop);
    shop->setValue("a b/c?d#e%f&g", "name", 2);
    // Encoding escapes the space, "?", "#" and "%" but keeps "/" and "&". Without encoding, the
    // raw value is inserted.
    EXPECT_EQ(replace("https://x/(name)", true), QStringLiteral("https://x/a%20b/c%3Fd%23e%25f&g"));
    EXPECT_EQ(replace("https://x/(name)", false), QStringLiteral("https://x/a b/c?d#e%f&g"));
}

TEST_F(CollectionVariablesTest, ValuesInsertedEarlierAreNotReadAgainAsNames)
{
    CollectionManager::setCurrent(shop);
    shop->setValue("(price)", "name", 0);
    // The value of (name) is inserted before (price) is replaced: later names
    // work on the growing text, as the placeholders are replaced in order.
    EXPECT_EQ(replace("(name) (category)"), QStringLiteral("(price) fruit"));
}
