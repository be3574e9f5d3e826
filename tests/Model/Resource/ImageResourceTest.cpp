/*
 * Tests how ImageResource finds, keeps and decodes pictures: local names are looked up in the
 * documents folder before the data folder, online pictures come from a local HTTP server, records
 * can preload while they decode, and photos are decoded to the width asked. image(width, callback)
 * answers only through the callback; askNow records what arrived before the call returned, while
 * askAndWait runs the main loop until an answer comes. A loaded picture is served from cachedImage
 * until clearCache drops it. Config and OnlineMediaManager are reset around every test so their
 * settings don't carry over.
 */
#include "Model/Resource/ImageResource.h"

#include "Managers/OnlineMediaManager.h"
#include "Model/Config/Config.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/PictureBytes.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace player;
using testsupport::ResourceFixture;

namespace {

// A 3x1 picture whose colour tells where it came from.
void writePicture(const QString& path, QRgb colour)
{
    // Creates parent folders so nested names such as img/shipped.png can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(3, 1, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// PNG bytes for the HTTP server to send back as a reply body.
QByteArray pictureBytes(QRgb colour)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QRgb colourOf(const ImageResource::Picture& picture)
{
    // A missing picture reads as 0, which no picture here can give, since every colour comes from
    // qRgb and so is opaque.
    return picture ? picture->pixels().pixel(0, 0) : 0;
}

struct Answer {
    // Counting calls lets a test tell no answer from one answer or from a repeated one.
    int calls = 0;
    bool success = false;
    ImageResource::Picture picture;
};

// Offline answers come before the call returns.
// What the resource answered before image() returned; an answer that comes
// later (a test gone wrong) lands in an answer of its own, not on a gone frame.
Answer askNow(ImageResource& resource)
{
    auto answer = std::make_shared<Answer>();
    resource.image(100, [answer](bool success, ImageResource::Picture picture) {
        ++answer->calls;
        answer->success = success;
        answer->picture = picture;
    });
    // Returns a copy, so calls is still 0 whenever the answer comes later.
    return *answer;
}

Answer askAndWait(ImageResource& resource)
{
    auto answer = std::make_shared<Answer>();
    resource.image(100, [answer](bool success, ImageResource::Picture picture) {
        ++answer->calls;
        answer->success = success;
        answer->picture = picture;
    });
    // EXPECT rather than ASSERT, so on a timeout the answer is still returned, with calls at 0.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return answer->calls > 0; }));
    return *answer;
}

class ImageResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config::resetForTesting();
        OnlineMediaManager::resetForTesting();
    }
    void TearDown() override
    {
        // Resetting after the test too keeps settings such as preloading from reaching the next
        // test.
        Config::resetForTesting();
        OnlineMediaManager::resetForTesting();
    }
    QString documents() const { return platform::FileManager::defaultManager().documentsDirectory(); }

    testsupport::TestHome home;
    testsupport::LogCapture log;
};

} // namespace

TEST_F(ImageResourceTest, OfflinePictureComesFromTheDocumentsFolderBeforeTheDataFolder)
{
    // The same name is written in both folders with different colours, so the colour shows which
    // folder was read.
    writePicture(home.dataPath() + "/both.png", qRgb(0, 0, 255));
    writePicture(documents() + "/both.png", qRgb(255, 0, 0));
    writePicture(home.dataPath() + "/img/shipped.png", qRgb(0, 255, 0));

    auto both = ImageResource::fromLocalFilePath("both.png");
    auto answer = askNow(*both);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(colourOf(answer.picture), qRgb(255, 0, 0));
    // Kept: the same picture again, although the file has gone.
    QFile::remove(documents() + "/both.png");
    // Pointers are compared, so this must be the very same kept picture.
    EXPECT_EQ(askNow(*both).picture, answer.picture);
    // Dropped by a memory warning: found again, now in the data folder.
    both->clearCache();
    // After clearCache the lookup runs again and now finds only the data folder's copy.
    EXPECT_EQ(colourOf(askNow(*both).picture), qRgb(0, 0, 255));

    EXPECT_EQ(colourOf(askNow(*ImageResource::fromLocalFilePath("img/shipped.png")).picture), qRgb(0, 255, 0));
}

TEST_F(ImageResourceTest, OfflinePictureFoundNowhereFailsAndIsLookedForAgain)
{
    // A failure is not remembered: once the file appears, the next request succeeds.
    auto later = ImageResource::fromLocalFilePath("later.png");
    auto answer = askNow(*later);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.picture, nullptr);

    writePicture(home.dataPath() + "/later.png", qRgb(9, 9, 9));
    EXPECT_TRUE(askNow(*later).success);

    // Names that leave the folders, an absent name and an unreadable file all fail.
    writePicture(home.root() + "/outside.png", qRgb(1, 1, 1));
    QFile junk(documents() + "/junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // A pipe and a link to an endless device look like files but give no picture, and both must
    // fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.dataPath() + "/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", home.dataPath() + "/zero.png"));
    for (const QString& name : {QStringLiteral("../../outside.png"), home.root() + "/outside.png", QStringLiteral("junk.png"),
                                QStringLiteral("pipe.png"), QStringLiteral("zero.png")})
        EXPECT_FALSE(askNow(*ImageResource::fromLocalFilePath(name)).success) << name.toStdString();
    auto absent = ImageResource::fromLocalFilePath("x.png");
    // Clearing the name leaves nothing to look for, which counts as a failure.
    absent->setImageUrlString(std::nullopt);
    EXPECT_FALSE(askNow(*absent).success);
}

TEST_F(ImageResourceTest, OnlinePictureIsKeptOnlyAfterASuccess)
{
    testsupport::LocalHttpServer server;
    // The first request is answered with an error so that failure handling is checked before
    // success.
    server.reply("/pic.png", 503, "busy");
    auto resource = ImageResource::fromUrlString(server.url("/pic.png").toString());

    auto failed = askAndWait(*resource);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(resource->downloaded());
    // Nothing is kept after the failure, so the next request goes back to the server.
    EXPECT_EQ(resource->cachedImage(), nullptr);

    server.reply("/pic.png", 200, pictureBytes(qRgb(200, 100, 0)));
    auto fetched = askAndWait(*resource);
    EXPECT_TRUE(fetched.success);
    EXPECT_EQ(colourOf(fetched.picture), qRgb(200, 100, 0));
    EXPECT_TRUE(resource->downloaded());
    EXPECT_EQ(resource->cachedImage(), fetched.picture);
    // Answered from memory, at once.
    EXPECT_EQ(askNow(*resource).picture, fetched.picture);
    // Two requests in all, the failure and the success; the answer from memory made none.
    EXPECT_EQ(server.requestCount("/pic.png"), 2);

    // A copy starts without the picture and keeps its own.
    auto copy = std::dynamic_pointer_cast<ImageResource>(resource->copy());
    ASSERT_NE(copy, nullptr);
    // The copy keeps the URL but not the picture, and fetches its own.
    EXPECT_EQ(copy->cachedImage(), nullptr);
    EXPECT_EQ(copy->imageUrlString(), resource->imageUrlString());
    EXPECT_TRUE(askAndWait(*copy).success);
}

TEST_F(ImageResourceTest, PreloadingLoadsThePictureWhileTheRecordDecodes)
{
    writePicture(home.dataPath() + "/pre.png", qRgb(5, 6, 7));
    // The same record is decoded with preloading off and then on.
    for (bool preload : {false, true}) {
        SCOPED_TRACE(preload);
        Config::setPreloadEnabled(preload);
        testsupport::AppFileWriter w;
        testsupport::writeResourcePrefix(w, ResourceFixture::image("pre", "pre.png"));
        // The fields after the prefix; the offset check below shows make reads all of them.
        w.string(QStringLiteral("pre.png")).u8(1).i16(100);
        BinaryReader reader(w.data());
        auto image = ImageResource::make(reader);
        EXPECT_EQ(reader.currentOffset(), w.size());
        // The picture is already kept only when preloading was on.
        EXPECT_EQ(image->cachedImage() != nullptr, preload);
    }
}

TEST_F(ImageResourceTest, PhotosDecodeOffTheMainThreadForTheWidthAsked)
{
    // A portrait camera photo of 6 megapixels, stored sideways with its orientation tag.
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    QFile file(home.dataPath() + "/camera.jpg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testsupport::jpegWithOrientation(testsupport::halvesPicture(3000, 2000, red, blue), 6));
    file.close();
    auto photo = ImageResource::fromLocalFilePath("camera.jpg");

    // Two views ask on the main thread: the window goes on while one decode serves both.
    std::vector<Answer> answers(2);
    // Two widths are asked for before the main loop runs.
    for (auto [i, width] : {std::pair{0, 100.0}, std::pair{1, 50.0}})
        photo->image(width, [&answers, i](bool success, ImageResource::Picture picture) {
            EXPECT_TRUE(platform::isMainThread());
            answers[i] = {answers[i].calls + 1, success, picture};
        });
    // Neither answer comes inside the call, since decoding runs off the main thread.
    EXPECT_EQ(answers[0].calls + answers[1].calls, 0);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return answers[0].calls && answers[1].calls; }));
    const auto picture = answers[0].picture;
    ASSERT_TRUE(picture);
    // One decode serves both requests, made at the wider width of 100 points.
    EXPECT_EQ(answers[1].picture, picture);
    EXPECT_EQ(picture->pixels().width(), platform::Image::pixelWidthForPoints(100));
    // size reports the upright full size, 2000x3000, not the decoded pixel size.
    EXPECT_EQ(picture->size(), platform::Size(2000, 3000));
    EXPECT_TRUE(testsupport::near(picture->pixels().pixel(10, 10), red));

    // Narrower is served at once from what is kept; wider decodes again and is kept instead.
    EXPECT_EQ(askNow(*photo).picture, picture);
    Answer wide;
    // 400 points is wider than what is kept, so this decodes again.
    photo->image(400, [&](bool success, ImageResource::Picture p) { wide = {wide.calls + 1, success, p}; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return wide.calls > 0; }));
    ASSERT_TRUE(wide.success);
    EXPECT_EQ(wide.picture->pixels().width(), platform::Image::pixelWidthForPoints(400));
    EXPECT_EQ(photo->cachedImage(), wide.picture);
    EXPECT_EQ(askNow(*photo).picture, wide.picture);

    // Shared while a narrower decode runs, the photo goes whole; the whole
    // decode is not kept afterwards.
    photo->clearCache();
    Answer narrow, shared;
    photo->image(60, [&](bool success, ImageResource::Picture p) { narrow = {narrow.calls + 1, success, p}; });
    // An infinite width asks for the whole photo while the 60-point decode is still running.
    photo->image(std::numeric_limits<double>::infinity(),
                 [&](bool success, ImageResource::Picture p) { shared = {shared.calls + 1, success, p}; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return narrow.calls && shared.calls; }));
    ASSERT_TRUE(shared.picture);
    // The whole photo is 2000 pixels wide once turned upright.
    EXPECT_EQ(shared.picture->pixels().width(), 2000);
    EXPECT_EQ(narrow.picture->pixels().width(), platform::Image::pixelWidthForPoints(60));
    // Only the narrow decode is kept.
    EXPECT_EQ(photo->cachedImage(), narrow.picture);
    photo->clearCache();
    // Cleared first so that only the new answer is counted.
    shared = {};
    photo->image(std::numeric_limits<double>::infinity(),
                 [&](bool success, ImageResource::Picture p) { shared = {shared.calls + 1, success, p}; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return shared.calls > 0; }));
    EXPECT_EQ(shared.picture->pixels().width(), 2000);
    // A whole decode on its own is not kept either.
    EXPECT_EQ(photo->cachedImage(), nullptr);

    // Off the main thread (preloading while the app file is read) it answers in the call.
    photo->clearCache();
    Answer loader;
    // askNow on another thread gets its answer inside the call; join waits for it before the
    // checks.
    std::thread([&] { loader = askNow(*photo); }).join();
    EXPECT_EQ(loader.calls, 1);
    ASSERT_TRUE(loader.picture);
    EXPECT_EQ(loader.picture->size(), platform::Size(2000, 3000));
}
