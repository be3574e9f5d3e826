/*
 * Decodes resource records from bytes built with AppFileWriter and checks how the common prefix
 * sets the online flag, cache policy and name. Each test wraps the written bytes in a BinaryReader
 * and hands it to a make factory, so the writer's field order must match the decoder's. Most tests
 * also require the reader to stop exactly at the end of what was written. Further tests cover
 * copies, and resources built straight from an address or a local path.
 */
#include "Model/Resource/ImageResource.h"
#include "Model/Resource/Resource.h"
#include "Model/Resource/TextResource.h"
#include "Utils/BinaryReader.h"
#include "support/ResourceWriter.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::ResourceFixture;

// The cache byte only matters when the online byte is 1. Online bytes 0, 2 and 255 all give an
// offline noCache resource. With online 1, cache byte 2 gives persistent, 3 gives full and the
// unknown 9 falls back to noCache.
TEST(ResourceTest, PrefixReadsTheCacheByteOnlyWhenOnline)
{
    struct Case {
        int onlineByte;
        int cacheByte;
        bool online;
        ResourceCache cache;
    };
    const Case cases[] = {
        {0, 0, false, ResourceCache::noCache},  {2, 0, false, ResourceCache::noCache},
        {255, 0, false, ResourceCache::noCache}, {1, 2, true, ResourceCache::persistent},
        {1, 3, true, ResourceCache::full},       {1, 9, true, ResourceCache::noCache},
    };
    for (const auto& c : cases) {
        // Failures are tagged with online times 100 plus cache, so the case with online 1 and
        // cache 3 shows as 103.
        SCOPED_TRACE(c.onlineByte * 100 + c.cacheByte);
        ResourceFixture r;
        r.onlineByte = c.onlineByte;
        r.cacheByte = c.cacheByte;
        r.name = QStringLiteral("n");
        AppFileWriter w;
        testsupport::writeResourcePrefix(w, r);
        BinaryReader reader(w.data());
        auto resource = Resource::make(reader);
        EXPECT_EQ(resource->online(), c.online);
        EXPECT_EQ(resource->resourceCache(), c.cache);
        EXPECT_EQ(resource->name(), QStringLiteral("n"));
        // Decoding alone leaves every case not downloaded.
        EXPECT_FALSE(resource->downloaded());
        EXPECT_EQ(reader.currentOffset(), w.size());
    }
}

TEST(ResourceTest, EmptyOrInvalidNameReadsAbsent)
{
    AppFileWriter w;
    // Two records are written back to back: the first has an empty string as its name, the second
    // gives its name as raw bytes. Both must read with no name. The two make calls together must
    // consume the whole buffer, so a name that reads as absent still advances the reader.
    w.u8(0).string(QString()).u8(0).hex("02 C3 28");
    BinaryReader reader(w.data());
    EXPECT_FALSE(Resource::make(reader)->name().has_value());
    EXPECT_FALSE(Resource::make(reader)->name().has_value());
    EXPECT_EQ(reader.currentOffset(), w.size());
}

TEST(ResourceTest, CopyOfAKindIsAPlainResourceWithTheCommonFields)
{
    AppFileWriter w;
    testsupport::writeResourcePrefix(w, ResourceFixture::text(QStringLiteral("t"), true));
    BinaryReader reader(w.data());
    auto text = TextResource::make(reader);
    // Downloaded and url are set after decoding, so the copy is shown to carry state changed
    // later, not only decoded fields.
    text->setDownloaded(true);
    text->setUrl(QUrl(QStringLiteral("https://example.invalid/x")));

    auto copy = text->copy();
    EXPECT_EQ(dynamic_cast<TextResource*>(copy.get()), nullptr);
    EXPECT_NE(copy.get(), text.get());
    EXPECT_EQ(copy->name(), QStringLiteral("t"));
    EXPECT_TRUE(copy->online());
    EXPECT_TRUE(copy->downloaded());
    EXPECT_EQ(copy->url(), text->url());
    EXPECT_EQ(copy->resourceCache(), text->resourceCache());
}

TEST(ResourceTest, BuiltFromAnAddressIsOnlineAndNamedByIt)
{
    const QString address = QStringLiteral("https://example.invalid/a.png");
    // fromUrlString uses the address as the name, marks the resource online and leaves url unset
    // and the cache at noCache.
    auto resource = Resource::fromUrlString(address);
    EXPECT_TRUE(resource->online());
    EXPECT_EQ(resource->name(), address);
    EXPECT_EQ(resource->resourceCache(), ResourceCache::noCache);
    EXPECT_FALSE(resource->url().has_value());

    auto image = ImageResource::fromUrlString(address);
    EXPECT_TRUE(image->online());
    EXPECT_EQ(image->imageUrlString(), address);
    EXPECT_EQ(image->scale(), 100);
    EXPECT_FALSE(image->fit());

    // A local path gives an offline resource whose name and image address are both the path.
    auto local = ImageResource::fromLocalFilePath(QStringLiteral("photo.jpg"));
    EXPECT_FALSE(local->online());
    EXPECT_EQ(local->name(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(local->imageUrlString(), QStringLiteral("photo.jpg"));
}

TEST(ResourceTest, ImageRecordReadsFitAndScale)
{
    struct Case {
        int fitByte;
        int scale;
        bool fit;
        int expectedScale;
    };
    // Fit byte 0 reads as fit, and in that case scale 0 comes out as 100. The nonzero fit bytes 1
    // and 255 read as no fit, and their scale is kept as written, including the signed -5.
    const Case cases[] = {{0, 0, true, 100}, {1, 250, false, 250}, {255, -5, false, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fitByte);
        auto r = ResourceFixture::image(QStringLiteral("img"), QStringLiteral("a.png"));
        r.fitByte = c.fitByte;
        r.scale = c.scale;
        AppFileWriter w;
        testsupport::writeResourcePrefix(w, r);
        // The image tail follows the prefix in this order: address string, fit byte, 16-bit scale.
        w.string(r.address).u8(r.fitByte).i16(r.scale);
        BinaryReader reader(w.data());
        auto image = ImageResource::make(reader);
        EXPECT_EQ(image->fit(), c.fit);
        EXPECT_EQ(image->scale(), c.expectedScale);
        EXPECT_EQ(image->imageUrlString(), QStringLiteral("a.png"));
        EXPECT_EQ(reader.currentOffset(), w.size());
    }
}

TEST(ResourceTest, ImageCopyKeepsItsKindAndFields)
{
    auto image = ImageResource::fromUrlString(QStringLiteral("https://example.invalid/a.png"));
    image->setFit(true);
    image->setScale(40);
    // Unlike a text resource, an image copy downcasts back to ImageResource and keeps fit and
    // scale set after construction.
    auto copy = std::dynamic_pointer_cast<ImageResource>(image->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, image);
    EXPECT_EQ(copy->name(), image->name());
    EXPECT_TRUE(copy->online());
    EXPECT_TRUE(copy->fit());
    EXPECT_EQ(copy->scale(), 40);
    EXPECT_EQ(copy->imageUrlString(), image->imageUrlString());
}
