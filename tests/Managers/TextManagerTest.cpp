/*
 * Checks how TextManager reads its text store: an index of keys with offsets into a body of bytes.
 * A key's text runs from its offset to the next key's offset, so the last key only closes the
 * range before it. Lookups whose range is empty, reversed or outside the body, or whose bytes are
 * not UTF-8, give no text. Store writes both files into a fresh test home and resets the shared
 * manager when created and destroyed, so every case loads its own store.
 */
#include "Managers/TextManager.h"
#include "support/TestHome.h"
#include "support/TextStoreWriter.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using testsupport::textIndex;
using testsupport::TextStoreFiles;

namespace {

// A home whose text store holds `index` over `body`, loaded afresh.
struct Store {
    Store(const QByteArray& index, const QByteArray& body)
    {
        testsupport::writeTextStore(home.dataPath(), TextStoreFiles{index, body});
        TextManager::sharedInstance().resetForTesting();
    }
    ~Store() { TextManager::sharedInstance().resetForTesting(); }
    // Looks up a key and returns no value when the store has no text for it.
    std::optional<QString> text(const char* key) { return TextManager::sharedInstance().string(QString::fromUtf8(key)); }
    testsupport::TestHome home;
};

// 15 bytes: Hello at 0 to 5, World!! at 5 to 12, and xyz at 12 to 15.
const QByteArray body = QByteArrayLiteral("HelloWorld!!xyz");

} // namespace

TEST(TextManagerTest, EachKeyRunsToTheNextOffsetAndTheLastOnlyCloses)
{
    // A gets bytes 0 to 5 and B gets 5 to 12; C is last, so it has no text, and D is not in the
    // index.
    Store store(textIndex({{QStringLiteral("A"), 0}, {QStringLiteral("B"), 5}, {QStringLiteral("C"), 12}}), body);
    EXPECT_EQ(store.text("A"), QStringLiteral("Hello"));
    EXPECT_EQ(store.text("B"), QStringLiteral("World!!"));
    EXPECT_FALSE(store.text("C").has_value());
    EXPECT_FALSE(store.text("D").has_value());
}

TEST(TextManagerTest, IndexShapes)
{
    {
        // A lone key only closes a range, so it has no text of its own.
        Store single(textIndex({{QStringLiteral("A"), 0}}), body);
        EXPECT_FALSE(single.text("A").has_value());
    }
    {
        // The zero-length third key ends the index: the second has no successor.
        Store cut(textIndex({{QStringLiteral("A"), 0}, {QStringLiteral("B"), 5}, {std::nullopt, 12},
                             {QStringLiteral("D"), 14}}),
                  body);
        EXPECT_EQ(cut.text("A"), QStringLiteral("Hello"));
        EXPECT_FALSE(cut.text("B").has_value());
        EXPECT_FALSE(cut.text("D").has_value());
    }
    {
        // The later entry for A wins: it covers bytes 5 to 10, World.
        Store twice(textIndex({{QStringLiteral("A"), 0}, {QStringLiteral("A"), 5}, {QStringLiteral("end"), 10}}), body);
        EXPECT_EQ(twice.text("A"), QStringLiteral("World"));
    }
    {
        // An index of only these four bytes yields no key.
        Store headerOnly(QByteArrayLiteral("\x00\x00\x00\x01"), body);
        EXPECT_FALSE(headerOnly.text("A").has_value());
    }
}

TEST(TextManagerTest, RangesOutsideTheBodyAreAbsent)
{
    // Ranges: empty (3,3), reversed (3,1), low (1,10), past (10,99), beyond
    // (99,-2), negative (-2,15), atEnd (15,17); the body has 15 bytes.
    Store store(textIndex({{QStringLiteral("empty"), 3},
                           {QStringLiteral("reversed"), 3},
                           {QStringLiteral("low"), 1},
                           {QStringLiteral("past"), 10},
                           {QStringLiteral("beyond"), 99},
                           {QStringLiteral("negative"), -2},
                           {QStringLiteral("atEnd"), 15},
                           {QStringLiteral("end"), 17}}),
                body);
    // low runs from 1 to 10, giving elloWorld; the other ranges are empty, reversed, or reach
    // outside the body's 15 bytes.
    EXPECT_EQ(store.text("low"), QStringLiteral("elloWorld"));
    for (const char* key : {"empty", "reversed", "past", "beyond", "negative", "atEnd"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.text(key).has_value());
    }
}

TEST(TextManagerTest, TextsAreUtf8)
{
    // The body is a two-byte é followed by two bytes that are not valid UTF-8.
    Store store(textIndex({{QStringLiteral("e"), 0}, {QStringLiteral("bad"), 2}, {QStringLiteral("end"), 4}}),
                QByteArrayLiteral("\xC3\xA9\xC3\x28"));
    EXPECT_EQ(store.text("e"), QStringLiteral("\u00e9"));
    EXPECT_FALSE(store.text("bad").has_value());
}

TEST(TextManagerTest, MissingStoreHasNoTexts)
{
    testsupport::TestHome home;
    TextManager::sharedInstance().resetForTesting();
    // With no store written, the lookup finds nothing.
    EXPECT_FALSE(TextManager::sharedInstance().string(QStringLiteral("A")).has_value());

    // An index without its body file.
    testsupport::writeTextStore(home.dataPath(), testsupport::textStore({{QStringLiteral("A"), QStringLiteral("x")}}));
    TextManager::sharedInstance().resetForTesting();
    // Removing the body file after writing both leaves only the index, which must give no text
    // either.
    QFile::remove(home.dataPath() + QStringLiteral("/t0.fs"));
    EXPECT_FALSE(TextManager::sharedInstance().string(QStringLiteral("A")).has_value());
    // Reset again so the next test does not see this half-present store.
    TextManager::sharedInstance().resetForTesting();
}
