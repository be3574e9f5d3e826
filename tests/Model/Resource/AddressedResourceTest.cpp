/*
 * Tests how addressed resources turn the address text they were decoded with into a URL. Addresses
 * on the old file server are rewritten to the https root and the rewrite is stored. Other URLs
 * pass unchanged, and plain text names a file that must exist inside the data folder. Feeds and
 * zips keep their text as read. decodeBody writes one resource record followed by a marker byte,
 * so every decode also proves it read exactly its record.
 */
#include "Constants/Constants.h"
#include "Model/Resource/AudioResource.h"
#include "Model/Resource/FeedResource.h"
#include "Model/Resource/FileResource.h"
#include "Model/Resource/TileSetResource.h"
#include "Model/Resource/VideoResource.h"
#include "Model/Resource/ZipResource.h"
#include "Utils/BinaryReader.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::ResourceFixture;

namespace {

// The old and new roots differ only in scheme and port, and both use the host named in the
// player's constants.
const QString host = Constants::Faldimore::driveURLSource;
QString oldRoot() { return QStringLiteral("http://") + host + QStringLiteral(":8080/"); }
QString newRoot() { return QStringLiteral("https://") + host + QLatin1Char('/'); }

// Decodes a resource of the given kind from a record with this type, name and address; the name is
// r when none is given.
template <class Kind>
std::shared_ptr<Kind> decodeBody(int type, const std::optional<QString>& address, const QString& name = QStringLiteral("r"))
{
    ResourceFixture r;
    r.type = type;
    r.name = name;
    r.address = address;
    AppFileWriter w;
    testsupport::writeResource(w, r);
    w.u8(0x7E);
    BinaryReader reader(w.data());
    // The record's first byte is skipped before Kind::make, which reads from the byte after it.
    reader.readUnsignedByte();
    auto resource = Kind::make(reader);
    // The marker must come next, showing that make consumed the whole record and nothing more.
    EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
    return resource;
}

// Creates or truncates a one-byte file so that the lookups below find it present.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(AddressedResourceTest, OldFileServerAddressIsUpgradedAndStoredBack)
{
    testsupport::TestHome home;
    auto audio = decodeBody<AudioResource>(9, oldRoot() + QStringLiteral("media/a.mp3"));
    // The old root is replaced by the https root with no port, and the path is kept.
    EXPECT_EQ(audio->audioUrl(), QUrl(newRoot() + QStringLiteral("media/a.mp3")));
    // The string getter already returns the upgraded address, so decoding stored it back.
    EXPECT_EQ(audio->audioUrlString(), newRoot() + QStringLiteral("media/a.mp3"));

    // Already secure, or another server: unchanged.
    for (const QString& address : {newRoot() + QStringLiteral("b.mp3"), QStringLiteral("https://other.invalid:8080/c.mp3")}) {
        auto file = decodeBody<FileResource>(0, address);
        EXPECT_EQ(file->fileUrl(), QUrl(address));
        EXPECT_EQ(file->fileUrlString(), address);
    }

    // Built at run time: the name keeps the old text, the address is upgraded on first use.
    auto built = AudioResource::fromUrlString(oldRoot() + QStringLiteral("x.mp3"));
    EXPECT_TRUE(built->online());
    EXPECT_EQ(built->audioUrlString(), oldRoot() + QStringLiteral("x.mp3"));
    // This call performs the upgrade and writes the new address back.
    built->audioUrl();
    EXPECT_EQ(built->name(), oldRoot() + QStringLiteral("x.mp3"));
    EXPECT_EQ(built->audioUrlString(), newRoot() + QStringLiteral("x.mp3"));
}

TEST(AddressedResourceTest, OtherTextsNameBundleFiles)
{
    testsupport::TestHome home;
    // Files in the data folder let the plain names resolve.
    touch(home.dataPath() + QStringLiteral("/song.mp3"));
    touch(home.dataPath() + QStringLiteral("/README"));

    auto present = decodeBody<AudioResource>(9, QStringLiteral("song.mp3"));
    EXPECT_EQ(present->audioUrl(), QUrl::fromLocalFile(home.dataPath() + QStringLiteral("/song.mp3")));
    EXPECT_EQ(decodeBody<FileResource>(0, QStringLiteral("README"))->fileUrl(),
              QUrl::fromLocalFile(home.dataPath() + QStringLiteral("/README")));

    // Capitals in the scheme make it a file name; missing files and empty addresses give nothing.
    EXPECT_FALSE(decodeBody<AudioResource>(9, QStringLiteral("HTTP://") + host + QStringLiteral(":8080/a.mp3"))->audioUrl());
    EXPECT_FALSE(decodeBody<AudioResource>(9, QStringLiteral("missing.mp3"))->audioUrl());
    // Without an address no URL is made, even when the name matches an existing file.
    EXPECT_FALSE(decodeBody<AudioResource>(9, std::nullopt, QStringLiteral("song.mp3"))->audioUrl());
    EXPECT_FALSE(decodeBody<FileResource>(0, std::nullopt, QStringLiteral("README"))->fileUrl());
}

TEST(AddressedResourceTest, FileNamesMayNotLeaveTheDataFolder)
{
    testsupport::TestHome home;
    touch(home.bundlePath() + QStringLiteral("/outside.mp3"));
    touch(home.dataPath() + QStringLiteral("/inside.mp3"));
    // A parent-relative path, or an absolute path to a file outside the data folder, gives nothing
    // even though the file exists; a plain name inside the folder does resolve.
    EXPECT_FALSE(decodeBody<AudioResource>(9, QStringLiteral("../outside.mp3"))->audioUrl());
    EXPECT_FALSE(decodeBody<FileResource>(0, home.bundlePath() + QStringLiteral("/outside.mp3"))->fileUrl());
    EXPECT_TRUE(decodeBody<AudioResource>(9, QStringLiteral("inside.mp3"))->audioUrl());
}

TEST(AddressedResourceTest, VideoFallsBackToItsName)
{
    testsupport::TestHome home;
    touch(home.dataPath() + QStringLiteral("/clip.mp4"));
    // Unlike audio and file resources, a video with no address uses its name, both for the URL and
    // for the string.
    auto video = decodeBody<VideoResource>(10, std::nullopt, QStringLiteral("clip.mp4"));
    EXPECT_EQ(video->videoUrl(), QUrl::fromLocalFile(home.dataPath() + QStringLiteral("/clip.mp4")));
    EXPECT_EQ(video->videoUrlString(), QStringLiteral("clip.mp4"));
}

TEST(AddressedResourceTest, FeedAndZipKeepTheirTextAsRead)
{
    testsupport::TestHome home;
    auto feed = decodeBody<FeedResource>(8, QStringLiteral("news.xml"));
    // Feed text becomes a URL unchanged: there is no lookup in the data folder and no upgrade of
    // the old root.
    EXPECT_EQ(feed->feedUrl(), QUrl(QStringLiteral("news.xml")));
    auto old = decodeBody<FeedResource>(8, oldRoot() + QStringLiteral("f.xml"));
    EXPECT_EQ(old->feedUrl(), QUrl(oldRoot() + QStringLiteral("f.xml")));
    EXPECT_FALSE(decodeBody<FeedResource>(8, std::nullopt)->feedUrl());

    // Zip names keep their case and spaces.
    EXPECT_EQ(decodeBody<ZipResource>(11, QStringLiteral("My Site.ZIP"))->zipName(), QStringLiteral("My Site.ZIP"));

    AppFileWriter w;
    // A tile set record with only a name; its decode must also stop at the marker.
    testsupport::writeResource(w, ResourceFixture{.type = 6, .name = QStringLiteral("tiles")});
    w.u8(0x7E);
    BinaryReader reader(w.data());
    reader.readUnsignedByte();
    EXPECT_EQ(TileSetResource::make(reader)->name(), QStringLiteral("tiles"));
    EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
}

TEST(AddressedResourceTest, ConcurrentGettersAgreeOnTheUpgradedAddress)
{
    testsupport::TestHome home;
    // The video is built at run time, so the first videoUrl call, from whichever thread, performs
    // the upgrade.
    auto video = VideoResource::fromUrlString(oldRoot() + QStringLiteral("v.mp4"));
    const QUrl expected(newRoot() + QStringLiteral("v.mp4"));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (video->videoUrl() != expected)
                    ++mismatches;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Afterwards the stored string is the upgraded one.
    EXPECT_EQ(video->videoUrlString(), expected.toString());
}
