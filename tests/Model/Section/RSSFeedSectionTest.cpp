/*
 * Tests how an RSS feed section record is decoded from bytes built by the menu writer helpers. The
 * fixture loads a two-entry resource table, an image at position 0 and a font at position 1,
 * because style entries are checked against it. It resets the section manager around each test.
 * The decode helper then checks that the reader stops exactly at the end of the written record.
 * Cases cover the plain fields, fallbacks for out-of-range flags, and style overrides against a
 * shared default style.
 */
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Model/Section/RSSFeedSection.h"
#include "Utils/BinaryReader.h"
#include "support/MenuWriter.h"
#include "support/ResourceTableLoader.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Each test starts from an empty section manager and a resource table built fresh in SetUp.
class RSSFeedSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears sections left by an earlier test before the table is loaded, so decoded sections
        // see only this table.
        SectionManager::sharedInstance().resetForTesting();
        // 0: an image, 1: a font.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::image("i", "i.png"),
                                       ResourceFixture::font("f", "DejaVu Sans", "small")}));
    }
    void TearDown() override
    {
        SectionManager::sharedInstance().resetForTesting();
        // Both singletons are reset so the next test's SetUp loads its own resource table into an
        // empty manager.
        ResourceManager::sharedInstance().resetForTesting();
    }

    // Writes the fixture, decodes it into a section with id 1, and checks that decoding succeeds
    // and consumes every written byte.
    static std::shared_ptr<RSSFeedSection> decode(const FeedSectionFixture& f)
    {
        AppFileWriter w;
        writeFeedSection(w, f);
        BinaryReader reader(w.data());
        auto section = std::make_shared<RSSFeedSection>(1);
        EXPECT_TRUE(section->decode(reader));
        // Equal offsets mean the decoder read no more and no fewer bytes than the writer produced.
        EXPECT_EQ(reader.currentOffset(), w.size());
        return section;
    }
};

} // namespace

TEST_F(RSSFeedSectionTest, RecordFields)
{
    // Positional fields after the base section are URL, preload 1, content type 1, placeholder and
    // loading text; preload 1 must read as true and type 1 as link.
    auto feed = decode({{}, QStringLiteral("https://example.org/feed.xml"), 1, 1, QStringLiteral("p"),
                        QStringLiteral("l")});
    EXPECT_EQ(feed->sectionType, SectionType::rssReader);
    ASSERT_TRUE(feed->feedResource);
    EXPECT_EQ(feed->feedResource->feedUrlString(), QStringLiteral("https://example.org/feed.xml"));
    EXPECT_TRUE(feed->preload);
    EXPECT_EQ(feed->contentType, FeedContentType::link);
    EXPECT_EQ(feed->placeholderText, QStringLiteral("p"));
    EXPECT_EQ(feed->loadingText, QStringLiteral("l"));

    // Content types 0, 2 and -1 all decode to description, while preload 2 decodes to false, so
    // only 1 turns either on.
    for (int type : {0, 2, -1}) {
        // No URL means no feed resource and no placeholder, while the loading text still comes
        // through.
        auto other = decode({.preload = 2, .contentType = type, .loading = QStringLiteral("after")});
        EXPECT_FALSE(other->feedResource);
        EXPECT_FALSE(other->preload);
        EXPECT_EQ(other->contentType, FeedContentType::description);
        EXPECT_FALSE(other->placeholderText);
        EXPECT_EQ(other->loadingText, QStringLiteral("after"));
    }
}

TEST_F(RSSFeedSectionTest, StyleEntries)
{
    // Six style slots whose values are visible in the expected results: a 0xFF entry leaves the
    // matching default in place.
    const RSSFeedSectionStyle defaults{1, 2, 1, 4, 5, 6};
    // The default style is static, so it is set here and compared again after every decode below.
    RSSFeedSection::setRssFeedDefaultStyle(defaults);
    struct Case {
        QByteArray entries;
        RSSFeedSectionStyle expected;
    };
    // In these cases slots 0 and 2 become -1 for positions 0 or 0xC8 and keep font position 1,
    // while other slots take the signed byte, so 0xC8 gives -56 in slot 5.
    const Case cases[] = {
        {QByteArray(6, '\xFF'), defaults},
        // Fonts: a font position is kept, an image or a negative position gives none.
        {QByteArray::fromHex("0007C80809FF"), {-1, 7, -1, 8, 9, 6}},
        {QByteArray::fromHex("FF00010000C8"), {1, 0, 1, 0, 0, -56}},
    };
    for (const auto& c : cases) {
        FeedSectionFixture f{.url = QStringLiteral("u")};
        f.section.styleEntries = c.entries;
        auto feed = decode(f);
        // The hex of the entries is streamed into the failure message to show which case failed.
        EXPECT_EQ(feed->rssFeedOverridenStyle, c.expected) << c.entries.toHex().constData();
        EXPECT_TRUE(feed->feedResource);
    }
    // The overrides never touch the default.
    EXPECT_EQ(RSSFeedSection::rssFeedDefaultStyle(), defaults);
    // An empty fixture writes no style entries, so the overridden style is exactly the default.
    EXPECT_EQ(decode({})->rssFeedOverridenStyle, defaults);
}
