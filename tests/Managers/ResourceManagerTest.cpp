/*
 * Checks how the shared ResourceManager decodes a resource table written by the test writers, and
 * how it then finds resources by position and by name. The singleton keeps its state across tests,
 * so every test starts and ends with a reset. The decode helper writes the records, then a marker
 * byte, and after a successful decode reads that byte back to show the table's bytes were consumed
 * exactly. The cases cover each type code from 0 to 11, empty and out-of-range lookups, nameless
 * and duplicate names, unknown types, negative counts, cut-short blocks and the cache a text
 * resource keeps over the text store.
 */
#include "Managers/ResourceManager.h"
#include "Managers/TextManager.h"
#include "Model/Resource/AudioResource.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/FeedResource.h"
#include "Model/Resource/FileResource.h"
#include "Model/Resource/FontResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Resource/TextResource.h"
#include "Model/Resource/TileSetResource.h"
#include "Model/Resource/VideoResource.h"
#include "Model/Resource/ZipResource.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"
#include "support/TextStoreWriter.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::ResourceFixture;

namespace {

// Resetting on both sides keeps a table decoded by one test from answering lookups in the next,
// since sharedInstance returns the same object to every test.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { table().resetForTesting(); }
    void TearDown() override { table().resetForTesting(); }
    static ResourceManager& table() { return ResourceManager::sharedInstance(); }

    // Decodes the table and checks the reader stopped right before the marker that follows it.
    bool decode(const std::vector<ResourceFixture>& records, bool expectAtMarker = true)
    {
        AppFileWriter w;
        testsupport::writeResourceTable(w, records);
        // The marker follows the table, so reading it back shows whether decode stopped at the
        // table's last byte instead of short of it or past it.
        w.u8(0x7E);
        BinaryReader reader(w.data());
        bool ok = table().decode(reader);
        // After a failure the reader may stand anywhere, so tests that expect failure pass false
        // and skip the marker check.
        if (expectAtMarker) {
            EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
        }
        return ok;
    }
};

} // namespace

TEST_F(ResourceManagerTest, EveryKindDecodesItsBody)
{
    // The text fixture is reused for its body and turned into a collection (type 7) with cache
    // byte 2 and an address; the checks below expect cache byte 2 to give
    // ResourceCache::persistent.
    ResourceFixture online = ResourceFixture::text(QStringLiteral("onlineCollection"), true);
    online.type = 7;
    online.cacheByte = 2;
    online.address = QStringLiteral("https://example.invalid/c.db");
    // This collection has no address, and the test only checks its name at position 8, so it takes
    // a position like any other named record.
    ResourceFixture offlineCollection{.type = 7, .name = QStringLiteral("offlineCollection")};
    ResourceFixture tiles{.type = 6, .name = QStringLiteral("tiles")};

    // Thirteen named records with type codes 0 through 11, code 7 twice, fill positions 0 to 12 in
    // the order written.
    ASSERT_TRUE(decode({
        ResourceFixture::addressed(0, QStringLiteral("file"), QStringLiteral("a.pdf")),
        ResourceFixture::text(QStringLiteral("text")),
        ResourceFixture::image(QStringLiteral("image"), QStringLiteral("a.png")),
        ResourceFixture::font(QStringLiteral("font"), QStringLiteral("Lato"), QStringLiteral("tiny")),
        ResourceFixture{.type = 4, .name = QStringLiteral("item")},
        ResourceFixture{.type = 5, .name = QStringLiteral("card")},
        tiles,
        online,
        offlineCollection,
        ResourceFixture::addressed(8, QStringLiteral("feed"), QStringLiteral("https://example.invalid/rss")),
        ResourceFixture::addressed(9, QStringLiteral("audio"), QStringLiteral("a.mp3")),
        ResourceFixture::addressed(10, QStringLiteral("video"), QStringLiteral("a.mp4")),
        ResourceFixture::addressed(11, QStringLiteral("zip"), QStringLiteral("site.zip")),
    }));

    auto at = [](int i) { return table().resource(i); };
    EXPECT_EQ(std::dynamic_pointer_cast<FileResource>(at(0))->fileUrlString(), QStringLiteral("a.pdf"));
    // Types 1, 4 and 5 each decode to a TextResource, so all three pass the cast.
    for (int i : {1, 4, 5})
        EXPECT_NE(std::dynamic_pointer_cast<TextResource>(at(i)), nullptr) << i;
    EXPECT_EQ(std::dynamic_pointer_cast<ImageResource>(at(2))->imageUrlString(), QStringLiteral("a.png"));
    EXPECT_EQ(std::dynamic_pointer_cast<FontResource>(at(3))->fontSize(), QStringLiteral("tiny"));
    EXPECT_NE(std::dynamic_pointer_cast<TileSetResource>(at(6)), nullptr);
    auto collection = std::dynamic_pointer_cast<CollectionResource>(at(7));
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->resourceCache(), ResourceCache::persistent);
    EXPECT_EQ(at(8)->name(), QStringLiteral("offlineCollection"));
    EXPECT_EQ(std::dynamic_pointer_cast<FeedResource>(at(9))->feedUrlString(), QStringLiteral("https://example.invalid/rss"));
    EXPECT_EQ(std::dynamic_pointer_cast<AudioResource>(at(10))->audioUrlString(), QStringLiteral("a.mp3"));
    EXPECT_EQ(std::dynamic_pointer_cast<VideoResource>(at(11))->videoUrlString(), QStringLiteral("a.mp4"));
    EXPECT_EQ(std::dynamic_pointer_cast<ZipResource>(at(12))->zipName(), QStringLiteral("site.zip"));
    // With thirteen records at positions 0 to 12, position 13 is past the end and gives null.
    EXPECT_EQ(at(13), nullptr);
    // A lookup by name returns the same shared object as the lookup by position, not a second
    // copy.
    EXPECT_EQ(table().resource(QStringLiteral("video")), at(11));
}

TEST_F(ResourceManagerTest, EmptyTableAndLookupsOutOfRange)
{
    // An empty table still passes the marker check, so only the count was read.
    ASSERT_TRUE(decode({}));
    EXPECT_EQ(table().resource(0), nullptr);
    EXPECT_EQ(table().resource(-1), nullptr);
    // An absent name and an unknown name both give null, as do index 0 in an empty table and a
    // negative index.
    EXPECT_EQ(table().resource(std::optional<QString>()), nullptr);
    EXPECT_EQ(table().resource(QStringLiteral("nothing")), nullptr);
}

TEST_F(ResourceManagerTest, NamelessResourceTakesNoPosition)
{
    auto nameless = ResourceFixture::image(QString(), QStringLiteral("b.png"));
    // Resetting the optional leaves the record without any name; such a record is still decoded,
    // since the marker check passes, but it takes no position.
    nameless.name.reset();
    ASSERT_TRUE(decode({ResourceFixture::text(QStringLiteral("A")), nameless,
                        ResourceFixture::font(QStringLiteral("C"), QStringLiteral("Lato"), QStringLiteral("big"))}));
    EXPECT_EQ(table().resource(0)->name(), QStringLiteral("A"));
    // The nameless record took no slot, so the font written third sits at position 1 and position
    // 2 is empty.
    EXPECT_EQ(table().resource(1)->name(), QStringLiteral("C"));
    EXPECT_NE(std::dynamic_pointer_cast<FontResource>(table().resource(1)), nullptr);
    EXPECT_EQ(table().resource(QStringLiteral("C")), table().resource(1));
    EXPECT_EQ(table().resource(2), nullptr);
}

TEST_F(ResourceManagerTest, LaterNameWinsButBothKeepPositions)
{
    // Two records share a name; each keeps its own position and object, and the name maps to the
    // one decoded later.
    ASSERT_TRUE(decode({ResourceFixture::text(QStringLiteral("same")), ResourceFixture::text(QStringLiteral("same"))}));
    EXPECT_NE(table().resource(0), table().resource(1));
    EXPECT_EQ(table().resource(QStringLiteral("same")), table().resource(1));
}

TEST_F(ResourceManagerTest, UnknownTypeOrNegativeCountFailsTheBlock)
{
    {
        testsupport::LogCapture log;
        // Type 12 is past the known codes, so the block fails; the record decoded before it stays
        // at position 0.
        ASSERT_FALSE(decode({ResourceFixture::text(QStringLiteral("A")), ResourceFixture{.type = 12}}, false));
        EXPECT_TRUE(log.contains(QStringLiteral("Unknown resource type 12")));
        EXPECT_EQ(table().resource(0)->name(), QStringLiteral("A"));
    }
    // The second case needs a clean table, since the first left record A behind.
    table().resetForTesting();
    AppFileWriter w;
    // A count of -1 with nothing after it fails the block and logs exactly one line.
    w.i16(-1);
    BinaryReader reader(w.data());
    testsupport::LogCapture log;
    EXPECT_FALSE(table().decode(reader));
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST_F(ResourceManagerTest, BlockCutShortFails)
{
    // Missing bytes read as 0, the file type: the decoder must not count them
    // out as empty file records. Cut after a whole record and inside one.
    AppFileWriter whole;
    testsupport::writeResource(whole, ResourceFixture::text(QStringLiteral("A")));
    // The copy starts with the same complete record, so the partial case differs only in the
    // record cut off after it.
    AppFileWriter partial = whole;
    partial.u8(0).u8(0).hex("05 61"); // a file record whose name stops short
    for (const AppFileWriter* records : {&whole, &partial}) {
        table().resetForTesting();
        AppFileWriter w;
        // The count claims 32767 records, far more than either buffer holds, so the decoder has to
        // notice that the data ended.
        w.i16(32767).bytes(records->data());
        BinaryReader reader(w.data());
        testsupport::LogCapture log;
        EXPECT_FALSE(table().decode(reader));
        EXPECT_TRUE(log.contains(QStringLiteral("The resource table ends inside record")));
        // Position 1 stays empty in both cases, so no record was stored from missing bytes.
        EXPECT_EQ(table().resource(1), nullptr);
    }
}

TEST_F(ResourceManagerTest, ClearingCachesMakesTextsReadTheStoreAgain)
{
    testsupport::TestHome home;
    testsupport::writeTextStore(home.dataPath(), testsupport::textStore({{QStringLiteral("t"), QStringLiteral("one")}}));
    // The text manager is reset so the first read takes the store written just above.
    TextManager::sharedInstance().resetForTesting();
    ASSERT_TRUE(decode({ResourceFixture::text(QStringLiteral("t"))}));
    auto text = std::dynamic_pointer_cast<TextResource>(table().resource(0));
    std::optional<QString> got;
    // The callback has run by the time text returns, as the check right after relies on.
    text->text([&](bool, std::optional<QString> t) { got = t; });
    EXPECT_EQ(got, QStringLiteral("one"));

    testsupport::writeTextStore(home.dataPath(), testsupport::textStore({{QStringLiteral("t"), QStringLiteral("two")}}));
    text->text([&](bool, std::optional<QString> t) { got = t; });
    // Rewriting the store changes nothing yet: the resource answers from what it read the first
    // time.
    EXPECT_EQ(got, QStringLiteral("one"));
    // Clearing the resource table's caches reaches the text resource, so its next read goes to the
    // store again.
    table().clearCaches();
    text->text([&](bool, std::optional<QString> t) { got = t; });
    EXPECT_EQ(got, QStringLiteral("two"));
    // The reset keeps the texts of this store from reaching later tests.
    TextManager::sharedInstance().resetForTesting();
}
