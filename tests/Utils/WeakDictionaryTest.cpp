/*
 * Checks weak dictionaries: WeakDictionary maps keys to objects it does not own, and
 * WeakKeyDictionary holds its keys weakly and keeps values alive only when built to retain them.
 * Released entries still count and iterate until reap or reapedDictionary drops them, while
 * toStrongDictionary returns live ones only. Copies are separate values. Key wrappers compare and
 * hash by their live key, and once keys go they hash to nilKeyHash and equal each other.
 */
#include "Utils/WeakDictionary.h"

#include <QString>
#include <gtest/gtest.h>

using namespace player;

namespace {

struct Item {
    int n = 0;
};

// Equality by text, so two distinct Name objects with the same text find the same entry.
struct Name {
    QString text;
    bool operator==(const Name& o) const { return text == o.text; }
};
// Hashes the same text that equality compares, so equal keys land in one bucket.
struct NameHash {
    size_t operator()(const Name& n) const { return std::hash<QString>()(n.text); }
};

using Dict = WeakDictionary<QString, Item>;
using KeyDict = WeakKeyDictionary<Name, Item, NameHash>;
using Key = WeakDictionaryKey<Name, Item, NameHash>;

// Each call makes a new key object, so lookups through name("k") test equality, not identity.
std::shared_ptr<Name> name(const char* text) { return std::make_shared<Name>(Name{QString::fromUtf8(text)}); }

} // namespace

TEST(WeakDictionaryTest, HoldsObjectsOnlyWhileSomethingElseDoes)
{
    Dict dict;
    auto a = std::make_shared<Item>(Item{1});
    dict.set(QStringLiteral("a"), a);
    EXPECT_EQ(dict.value(QStringLiteral("a")), a);

    a.reset();
    // Only a kept the item alive; the dictionary's entry did not.
    EXPECT_EQ(dict.value(QStringLiteral("a")), nullptr);
    // The released entry is still counted and iterated.
    EXPECT_EQ(dict.count(), 1);
    auto first = dict.at(dict.startIndex());
    EXPECT_EQ(first.first, QStringLiteral("a"));
    EXPECT_EQ(first.second.value(), nullptr);
    // The step after the start is the end: the released entry is the only one.
    EXPECT_EQ(dict.index(dict.startIndex()), dict.endIndex());
}

TEST(WeakDictionaryTest, StoringReplacesAndStoringAbsentRemoves)
{
    Dict dict;
    auto a = std::make_shared<Item>(Item{1});
    auto b = std::make_shared<Item>(Item{2});
    dict.set(QStringLiteral("k"), a);
    dict.set(QStringLiteral("k"), b);
    EXPECT_EQ(dict.count(), 1);
    EXPECT_EQ(dict.value(QStringLiteral("k")), b);

    // Storing null under a missing key adds nothing; under a present key it removes the entry.
    dict.set(QStringLiteral("missing"), nullptr);
    EXPECT_EQ(dict.count(), 1);
    dict.set(QStringLiteral("k"), nullptr);
    EXPECT_EQ(dict.count(), 0);
    EXPECT_TRUE(dict.isEmpty());
}

TEST(WeakDictionaryTest, ReapingDropsReleasedEntriesOnly)
{
    Dict dict;
    auto a = std::make_shared<Item>(Item{1});
    auto b = std::make_shared<Item>(Item{2});
    auto c = std::make_shared<Item>(Item{3});
    dict.set(QStringLiteral("a"), a);
    dict.set(QStringLiteral("b"), b);
    dict.set(QStringLiteral("c"), c);
    c.reset();

    Dict reaped = dict.reapedDictionary();
    EXPECT_EQ(reaped.count(), 2);
    EXPECT_EQ(reaped.value(QStringLiteral("a")), a);
    // reapedDictionary returns a new dictionary and leaves this one with its released entry.
    EXPECT_EQ(dict.count(), 3);

    dict.reap();
    EXPECT_EQ(dict.count(), 2);
    EXPECT_EQ(dict.value(QStringLiteral("b")), b);

    EXPECT_EQ(dict.range(dict.startIndex(), dict.startIndex()).count(), 0);
    Dict empty;
    EXPECT_EQ(empty.startIndex(), empty.endIndex());
    EXPECT_TRUE(empty.reapedDictionary().isEmpty());
    EXPECT_TRUE(empty.toStrongDictionary().empty());
}

TEST(WeakDictionaryTest, StrongCopyKeepsLiveObjectsAlive)
{
    std::weak_ptr<Item> watch;
    Dict::StrongDictionary strong;
    {
        auto live = std::make_shared<Item>(Item{1});
        watch = live;
        Dict dict;
        dict.set(QStringLiteral("live"), live);
        // Nothing else holds this item, so it is gone once set returns and the strong copy leaves
        // it out.
        dict.set(QStringLiteral("gone"), std::make_shared<Item>(Item{2}));
        strong = dict.toStrongDictionary();
    }
    ASSERT_EQ(strong.size(), 1u);
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(strong.at(QStringLiteral("live"))->n, 1);
}

TEST(WeakDictionaryTest, BuiltFromAnOrdinaryMapHoldsNothing)
{
    Dict::StrongDictionary source{{QStringLiteral("x"), std::make_shared<Item>()},
                                  {QStringLiteral("y"), std::make_shared<Item>()}};
    // The source map holds the only references; the dictionary takes none.
    Dict dict(source);
    EXPECT_EQ(dict.count(), 2);
    EXPECT_NE(dict.value(QStringLiteral("x")), nullptr);
    source.clear();
    EXPECT_EQ(dict.value(QStringLiteral("x")), nullptr);
    EXPECT_EQ(dict.value(QStringLiteral("y")), nullptr);
    EXPECT_EQ(dict.count(), 2);

    // Copies are values: changing one leaves the other.
    Dict copy = dict;
    copy.set(QStringLiteral("x"), nullptr);
    EXPECT_EQ(dict.count(), 2);
    EXPECT_EQ(copy.count(), 1);
}

TEST(WeakDictionaryTest, KeyWrappersCompareByLiveKeys)
{
    auto key = name("k");
    Key withValue(key, std::make_shared<Item>());
    Key without(key);
    EXPECT_TRUE(withValue == without);
    EXPECT_EQ(withValue.hashValue(), without.hashValue());

    auto other = name("k");
    Key live(other);
    key.reset();
    // Once the key object goes, both wrappers hash to nilKeyHash and equal each other, but not a
    // wrapper of a live key with the same text.
    EXPECT_EQ(withValue.hashValue(), nilKeyHash());
    EXPECT_EQ(without.hashValue(), nilKeyHash());
    EXPECT_TRUE(withValue == without);
    EXPECT_FALSE(withValue == live);
    EXPECT_EQ(without.key(), nullptr);
}

TEST(WeakDictionaryTest, KeyDictionaryRetainsValuesOnlyWhenAsked)
{
    auto key = name("k");
    // true keeps each value alive until its entry is replaced, removed or reaped; false holds
    // values weakly.
    KeyDict retaining(true);
    KeyDict weak(false);
    retaining.set(key, std::make_shared<Item>(Item{7}));
    weak.set(key, std::make_shared<Item>(Item{7}));

    // Looked up with an equal key object, not the same one.
    ASSERT_NE(retaining.value(name("k")), nullptr);
    EXPECT_EQ(retaining.value(name("k"))->n, 7);
    // In the weak dictionary the item's only holder was the temporary passed to set.
    EXPECT_EQ(weak.value(key), nullptr);

    // A new value under a present key replaces it and is the one kept alive.
    retaining.set(key, std::make_shared<Item>(Item{8}));
    EXPECT_EQ(retaining.count(), 1);
    EXPECT_EQ(retaining.value(key)->n, 8);
}

TEST(WeakDictionaryTest, KeyDictionaryReapDropsEntriesOfGoneKeys)
{
    auto kept = name("kept");
    auto dropped = name("dropped");
    std::weak_ptr<Item> droppedValue;
    KeyDict dict(true);
    dict.set(kept, std::make_shared<Item>(Item{1}));
    {
        auto v = std::make_shared<Item>(Item{2});
        droppedValue = v;
        dict.set(dropped, v);
    }
    dropped.reset();
    // The entry still holds its value until reaped.
    EXPECT_EQ(dict.count(), 2);
    // The value outlives its key; toStrongDictionary already leaves the entry out.
    EXPECT_FALSE(droppedValue.expired());
    EXPECT_EQ(dict.toStrongDictionary().size(), 1u);

    KeyDict reaped = dict.reapedDictionary();
    // A reaped copy does not keep the retaining setting, while reaping in place does.
    EXPECT_FALSE(reaped.isValueRetainedByKey());
    EXPECT_EQ(reaped.count(), 1);

    dict.reap();
    EXPECT_TRUE(dict.isValueRetainedByKey());
    EXPECT_EQ(dict.count(), 1);
    EXPECT_TRUE(droppedValue.expired());
    // Still retaining after the reap.
    auto later = name("later");
    dict.set(later, std::make_shared<Item>(Item{3}));
    EXPECT_EQ(dict.value(later)->n, 3);
    EXPECT_EQ(dict.value(kept)->n, 1);
}

TEST(WeakDictionaryTest, KeyDictionaryFromOrdinaryMap)
{
    auto a = name("a");
    auto va = std::make_shared<Item>(Item{1});
    KeyDict::StrongDictionary source{{a, va}};
    KeyDict dict(source, false);
    EXPECT_EQ(dict.value(a), va);
    va.reset();
    source.clear();
    EXPECT_EQ(dict.value(a), nullptr);
    EXPECT_EQ(dict.count(), 1);
}
