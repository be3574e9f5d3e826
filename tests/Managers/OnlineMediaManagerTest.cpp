#include "Managers/OnlineMediaManager.h"

#include "Constants/Constants.h"
#include "Model/Collection/CollectionServices.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Semaphore.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Utils/PlovantaPath.h"
#include "support/CollectionFixture.h"
#include "support/CannedHttpServer.h"
#include "support/FullDisk.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/PictureBytes.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace player;
using testsupport::LocalHttpServer;

namespace {

using Reply = LocalHttpServer::Reply;

QByteArray png(QRgb colour)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QRgb colourOf(const OnlineMediaManager::Image& image)
{
    return image ? image->pixels().pixel(0, 0) : 0;
}

struct ImageAnswer {
    bool success = false;
    OnlineMediaManager::Image image;
};
struct TextAnswer {
    bool success = false;
    std::optional<QString> text;
};
struct CollectionAnswer {
    bool success = false;
    std::optional<QByteArray> data;
    bool updated = false;
};

OnlineMediaManager& media()
{
    return OnlineMediaManager::sharedInstance();
}

// Runs the main loop until the completion has run; every completion must run
// on the main thread, exactly once. The answer lives as long as the
// completion does: one that comes after the wait gave up writes nowhere.
template <class Answer>
struct Awaited {
    Answer answer;
    int calls = 0;
    bool onMain = true;
};

template <class Answer, class Start>
Answer await(Start start)
{
    auto state = std::make_shared<Awaited<Answer>>();
    start(state);
    // Generous: a reply run up to the collection's limit is 128 MiB, on a machine that may be busy.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return state->calls > 0; }, 60000));
    platform::runMainLoopUntil([] { return false; }, 20);
    EXPECT_EQ(state->calls, 1);
    EXPECT_TRUE(state->onMain);
    return state->answer;
}

ImageAnswer fetchImage(const QString& key, double width = 0)
{
    return await<ImageAnswer>([&](std::shared_ptr<Awaited<ImageAnswer>> state) {
        media().image(key, width, [state](bool success, OnlineMediaManager::Image image) {
            state->answer = {success, image};
            state->onMain = state->onMain && platform::isMainThread();
            ++state->calls;
        });
    });
}

TextAnswer fetchText(const QString& key)
{
    return await<TextAnswer>([&](std::shared_ptr<Awaited<TextAnswer>> state) {
        media().text(key, [state](bool success, std::optional<QString> text) {
            state->answer = {success, text};
            state->onMain = state->onMain && platform::isMainThread();
            ++state->calls;
        });
    });
}

// The bytes of a downloaded collection, which are the receiver's to remove.
std::optional<QByteArray> downloaded(const std::optional<QString>& file)
{
    if (!file)
        return std::nullopt;
    auto bytes = platform::FileManager::defaultManager().contents(*file);
    platform::FileManager::defaultManager().removeItem(*file);
    return bytes;
}

// `inPlace`: what the receiver answers, whether the download got into place.
// The receiver reads whole files: it is never called on the main thread.
CollectionAnswer fetchCollection(const QString& key, bool inPlace = true)
{
    struct State {
        CollectionAnswer answer;
        std::atomic<int> calls = 0;
        std::atomic<bool> onMain = false;
    };
    auto state = std::make_shared<State>();
    media().collection(key, [state, inPlace](bool success, std::optional<QString> file, bool updated) {
        state->answer = {success, downloaded(file), updated};
        state->onMain = state->onMain || platform::isMainThread();
        ++state->calls;
        return inPlace;
    });
    // What follows the receiver's answer (the index) is done on its thread too.
    EXPECT_TRUE(platform::runMainLoopUntil(
        [&] { return state->calls > 0 && platform::DispatchQueue::backgroundWorkCount() == 0; }, 60000));
    EXPECT_EQ(state->calls, 1);
    EXPECT_FALSE(state->onMain);
    return state->calls > 0 ? state->answer : CollectionAnswer{};
}

// Decodes an online collection record on a background thread, as the app
// file is decoded, while the main loop answers. None when it did not end in
// time, and the test then fails instead of reading it.
std::shared_ptr<CollectionResource> decodeOnline(const QString& name, const QString& key)
{
    struct State {
        std::atomic<bool> done = false;
        std::shared_ptr<CollectionResource> collection;
    };
    auto state = std::make_shared<State>();
    platform::DispatchQueue::global().async([state, name, key] {
        state->collection = testsupport::CollectionFixture::decode(name, true, key);
        state->done = true;
    });
    // What follows the download (the index) is done on a worker too.
    const bool ended = platform::runMainLoopUntil(
        [&] { return state->done.load() && platform::DispatchQueue::backgroundWorkCount() == 0; });
    EXPECT_TRUE(ended) << "the collection " << name.toStdString() << " was not decoded in time";
    return ended ? state->collection : nullptr;
}

// The first record's name in a collection's working copy.
std::optional<QString> workingCopy(const QString& name)
{
    return testsupport::CollectionFixture::labelOf(platform::FileManager::defaultManager().documentsDirectory() + u'/'
                                                   + name + ".db");
}

QByteArray database(const QString& label)
{
    return testsupport::CollectionFixture::labelledDatabase(label);
}

// A shop of one product named `label`, none of it in the cart.
QByteArray shop(const QString& label)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("name", FieldType::string).field("amount", FieldType::number);
    db.record(1, {{"name", label}, {"amount", qint64(0)}});
    return db.bytes();
}

void writeIndexFile(const QJsonObject& index)
{
    ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(*PlovantaPath::cachePath(),
                                                                        platform::Json::compact(index)));
}

QJsonObject indexFile()
{
    auto bytes = platform::FileManager::defaultManager().contents(*PlovantaPath::cachePath());
    return bytes ? platform::Json::parseObject(*bytes).value_or(QJsonObject()) : QJsonObject();
}

QJsonObject entry(const QString& key)
{
    return media().index().value(key).toObject();
}

// A test home, a server on 127.0.0.1, and a fresh media cache whose file
// server is that local server (or, with `localFileServer` false, the built-in
// host, so that the local server is an ordinary host).
class OnlineMediaManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::HttpClient::shared().resetForTesting();
        startManager(true);
    }
    void TearDown() override { OnlineMediaManager::resetForTesting(); }

    void startManager(bool localFileServer)
    {
        OnlineMediaManager::resetForTesting(localFileServer ? localServer() : OnlineMediaManager::FileServer::fromConstants());
    }
    OnlineMediaManager::FileServer localServer() const
    {
        return {QStringLiteral("127.0.0.1"), legacy.url(QStringLiteral("/")).toString(),
                server.url(QStringLiteral("/")).toString()};
    }
    QString key(const QString& path) const { return server.url(path).toString(); }
    // Content at /media/<hash> with its version query beside it.
    void serve(const QString& hash, const QByteArray& body, const QByteArray& version,
               const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        server.reply(QStringLiteral("/media/") + hash, 200, body, headers);
        server.reply(QStringLiteral("/media/getVersionByHash/") + hash, 200, version);
    }

    testsupport::TestHome home;
    testsupport::LogCapture log;
    LocalHttpServer server;
    // Where old-form addresses point; it must never be asked.
    LocalHttpServer legacy;
};

} // namespace

TEST_F(OnlineMediaManagerTest, RecognisesTheFileServerByHostAndRewritesItsOldRoot)
{
    const QString host = localServer().host;
    struct Case {
        QString key;
        bool fileServer;
        QString download;
    };
    const QString oldRoot = localServer().legacyRoot;
    const QString root = localServer().root;
    const Case cases[] = {
        {root + "media/a", true, root + "media/a"},
        {oldRoot + "media/a", true, root + "media/a"},
        {"HTTP://" + host + ":9/x", true, "HTTP://" + host + ":9/x"},
        {"https://elsewhere.test/x?from=" + host, false, "https://elsewhere.test/x?from=" + host},
        {"https://" + host + ".evil.test/x", false, "https://" + host + ".evil.test/x"},
        {"not an address", false, "not an address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(media().isFileServerKey(c.key), c.fileServer);
        if (c.fileServer) {
            EXPECT_EQ(media().downloadAddress(c.key), c.download);
        }
    }
    // The built-in host and its old port-8080 form.
    startManager(false);
    const QString builtIn = OnlineMediaManager::FileServer::fromConstants().host;
    EXPECT_TRUE(media().isFileServerKey("http://" + builtIn + ":8080/m/h"));
    EXPECT_EQ(media().downloadAddress("http://" + builtIn + ":8080/m/h"), "https://" + builtIn + "/m/h");
}

TEST_F(OnlineMediaManagerTest, ResizedAddressesCarryTheWidthInPixels)
{
    const QString k = key("/media/HASH");
    struct Case {
        double width;
        QString suffix;
    };
    // The test screen has scale 2.
    const Case cases[] = {{320, "/640/0"}, {100.7, "/201/0"}, {0, ""}, {0.2, ""}, {-5, ""}, {NAN, ""}, {INFINITY, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(media().imageAddress(k, c.width), k + c.suffix);
    }
    // Escapes stay escaped, so the address still parses strictly.
    const QString escaped = localServer().root + "media/a%20b";
    EXPECT_EQ(media().imageAddress(escaped, 320), escaped + "/640/0");

    serve("HASH", "", "1");
    server.reply("/media/HASH/320/0", 200, png(qRgb(255, 0, 0)));
    auto answer = fetchImage(k, 160);
    ASSERT_TRUE(answer.success);
    EXPECT_EQ(colourOf(answer.image), qRgb(255, 0, 0));
    EXPECT_EQ(server.requestCount("/media/getVersionByHash/HASH"), 1);
    EXPECT_EQ(server.requestCount("/media/HASH"), 0);
    // Indexed under the key itself, at no particular width.
    EXPECT_EQ(entry(k).value("version").toInt(), 1);
    EXPECT_TRUE(entry(k).value("from_drive").toBool());

    // Other hosts are never resized.
    startManager(false);
    server.reply("/pics/a.png", 200, png(qRgb(0, 0, 255)));
    EXPECT_TRUE(fetchImage(key("/pics/a.png"), 160).success);
    EXPECT_EQ(server.requestCount("/pics/a.png"), 1);
}

// Collections have neither memory cache nor temporary copy, so what they get
// shows the cache policy: the URL cache holds "old" while the server moved on.
TEST_F(OnlineMediaManagerTest, VersionDecisionTable)
{
    struct Case {
        const char* name;
        std::optional<int> recorded;
        int versionStatus;
        QByteArray versionBody;
        QByteArray expected;
        bool updated;
        int storedVersion;
    };
    const Case cases[] = {
        // Unknown: neither a copy in place nor the URL cache is trusted.
        {"no entry", std::nullopt, 200, "4", "new", true, 4},
        {"older", 3, 200, "4", "new", true, 4},
        {"same", 4, 200, "4", "old", false, 4},
        {"newer recorded", 5, 200, "4", "old", false, 5},
        // A failed query is no version: the recorded one stays.
        {"line end", 3, 200, "4\n", "old", false, 3},
        {"letter", 3, 200, "4a", "old", false, 3},
        {"empty", 3, 200, "", "old", false, 3},
        {"error status", 3, 500, "9", "old", false, 3},
        {"negative answer", 3, 200, "-2", "old", false, 3},
        // Placed without an answer: of unknown version, which any answer replaces.
        {"no entry, failed query", std::nullopt, 200, "x", "old", false, -1},
        {"unknown, failed query", -1, 500, "", "old", false, -1},
        {"unknown, answered", -1, 200, "0", "new", true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString hash = QStringLiteral("H%1").arg(n++);
        const QString k = key("/media/" + hash);
        QJsonObject index;
        if (c.recorded)
            index.insert(k, QJsonObject{{"version", *c.recorded}, {"from_drive", true}});
        writeIndexFile(index);
        startManager(true);

        // Puts "old" into the URL cache without touching the index.
        server.reply("/media/" + hash, 200, "old", {{"Cache-Control", "max-age=3600"}});
        bool primed = false;
        platform::HttpClient::shared().send(platform::HttpRequest::get(QUrl(k)),
                                            [&](const platform::HttpResponse&) { primed = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return primed; }));
        server.reply("/media/" + hash, 200, "new");
        server.reply("/media/getVersionByHash/" + hash, c.versionStatus, c.versionBody);

        auto answer = fetchCollection(k);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.data.value_or(""), c.expected);
        EXPECT_EQ(answer.updated, c.updated);
        EXPECT_EQ(entry(k), (QJsonObject{{"version", c.storedVersion}, {"from_drive", true}}));
    }
    EXPECT_TRUE(log.contains("Error getting last version: H6, "));
    EXPECT_TRUE(log.contains("Error getting last version: H7, "));
}

TEST_F(OnlineMediaManagerTest, TemporaryCopyIsTriedUnlessTheServerHasANewerVersion)
{
    struct Case {
        const char* name;
        QByteArray version;
        bool copyKept; // the temporary copy is still there
        QString expected;
        int downloads;
        std::optional<int> storedVersion;
        std::optional<int> recorded = 3;
    };
    const Case cases[] = {
        {"same version", "3", true, "copy", 0, 3},
        {"newer version", "4", true, "fresh", 1, 4},
        {"failed query", "x", true, "copy", 0, 3},
        // A failed query is no version: the recorded one stays.
        {"failed query, copy gone", "x", false, "fresh", 1, 3},
        {"negative answer", "-7", true, "copy", 0, 3},
        // A copy kept while the query failed is of unknown version (-1, or no
        // version at all in an index of the last release): any answer replaces it.
        {"unknown, answered", "0", true, "fresh", 1, 0, -1},
        {"unknown, failed query", "x", true, "copy", 0, -1, -1},
        {"no version, answered", "5", true, "fresh", 1, 5, std::nullopt},
        {"no version, failed query", "", true, "copy", 0, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString hash = QStringLiteral("T%1").arg(n++);
        const QString k = key("/media/" + hash);
        const QString copy = home.root() + "/copy-" + hash;
        if (c.copyKept) {
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("copy");
        }
        QJsonObject recorded{{"tmp_path", QUrl::fromLocalFile(copy).toString()}, {"from_drive", true}};
        if (c.recorded)
            recorded.insert("version", *c.recorded);
        writeIndexFile({{k, recorded}});
        startManager(true);
        serve(hash, "fresh", c.version);

        auto answer = fetchText(k);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.text, c.expected);
        EXPECT_EQ(server.requestCount("/media/" + hash), c.downloads);
        EXPECT_EQ(entry(k).value("version"), c.storedVersion ? QJsonValue(*c.storedVersion) : QJsonValue(QJsonValue::Undefined));
    }
}

TEST_F(OnlineMediaManagerTest, TemporaryCopyHitsDoNotEnterTheMemoryCache)
{
    startManager(false);
    server.reply("/pics/a.png", 200, png(qRgb(0, 255, 0)));
    const QString k = key("/pics/a.png");

    auto first = fetchImage(k);
    ASSERT_TRUE(first.success);
    // While the picture lives, a second request is a memory hit.
    EXPECT_EQ(fetchImage(k, 50).image, first.image);
    EXPECT_EQ(server.requestCount("/pics/a.png"), 1);
    EXPECT_EQ(entry(k), (QJsonObject{{"tmp_path", QUrl::fromLocalFile(OnlineMediaManager::temporaryFilePath(k)).toString()}}));

    // The memory cache holds it weakly: once released it comes from the copy.
    first = {};
    auto fromCopy = fetchImage(k);
    ASSERT_TRUE(fromCopy.success);
    EXPECT_EQ(colourOf(fromCopy.image), qRgb(0, 255, 0));
    // That picture was not put into the memory cache: the next request decodes the copy again.
    auto again = fetchImage(k);
    EXPECT_NE(again.image, fromCopy.image);
    EXPECT_EQ(server.requestCount("/pics/a.png"), 1);
}

TEST_F(OnlineMediaManagerTest, PhotosArriveUprightDecodedForTheWidthAsked)
{
    startManager(false);
    // A portrait phone photo: stored sideways, 400 x 200, with its orientation tag.
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    server.reply("/photos/p.jpg", 200,
                 testsupport::jpegWithOrientation(testsupport::halvesPicture(400, 200, red, blue), 6));
    const QString k = key("/photos/p.jpg");

    auto narrow = fetchImage(k, 50);
    ASSERT_TRUE(narrow.success);
    const QImage& pixels = narrow.image->pixels();
    EXPECT_EQ(pixels.width(), platform::Image::pixelWidthForPoints(50));
    EXPECT_EQ(narrow.image->size(), platform::Size(200, 400));
    EXPECT_TRUE(testsupport::near(pixels.pixel(pixels.width() / 2, 2), red));
    EXPECT_TRUE(testsupport::near(pixels.pixel(pixels.width() / 2, pixels.height() - 3), blue));

    // A narrower view is served from memory; a wider one decodes the kept copy again.
    EXPECT_EQ(fetchImage(k, 20).image, narrow.image);
    auto wide = fetchImage(k, 150);
    ASSERT_TRUE(wide.success);
    EXPECT_EQ(wide.image->pixels().width(), 200);
    EXPECT_EQ(wide.image->size(), platform::Size(200, 400));
    EXPECT_EQ(server.requestCount("/photos/p.jpg"), 1);
}

TEST_F(OnlineMediaManagerTest, AddressesEndingAlikeKeepTheirOwnCopies)
{
    startManager(false);
    server.reply("/a/same.txt", 200, "from a");
    server.reply("/b/same.txt", 200, "from b");
    EXPECT_EQ(fetchText(key("/a/same.txt")).text, "from a");
    EXPECT_EQ(fetchText(key("/b/same.txt")).text, "from b");
    media().clearCache();
    server.reply("/a/same.txt", 500, "gone");
    server.reply("/b/same.txt", 500, "gone");
    EXPECT_EQ(fetchText(key("/a/same.txt")).text, "from a");
    EXPECT_EQ(fetchText(key("/b/same.txt")).text, "from b");
}

TEST_F(OnlineMediaManagerTest, OldFormKeyDownloadsFromTheCurrentAddressAndIsIndexedUnderItself)
{
    const QString k = localServer().legacyRoot + "media/OLD";
    serve("OLD", "text of old", "7");
    auto answer = fetchText(k);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.text, "text of old");
    EXPECT_EQ(server.requestCount("/media/OLD"), 1);
    EXPECT_EQ(server.requestCount("/media/getVersionByHash/OLD"), 1);
    EXPECT_EQ(legacy.requests("/media/OLD").size() + legacy.requests("/media/getVersionByHash/OLD").size(), 0u);
    EXPECT_EQ(entry(k).value("version").toInt(), 7);
    EXPECT_TRUE(entry(k).value("from_drive").toBool());
    EXPECT_FALSE(media().index().contains(key("/media/OLD")));
}

TEST_F(OnlineMediaManagerTest, ErrorStatusIsAFailureForEveryKind)
{
    serve("E", "", "1");
    server.reply("/media/E", 404, png(qRgb(1, 2, 3)));
    const QString k = key("/media/E");

    EXPECT_FALSE(fetchImage(k).success);
    EXPECT_TRUE(log.contains("Error downloading image: E, "));
    auto text = fetchText(k);
    EXPECT_FALSE(text.success);
    EXPECT_FALSE(text.text.has_value());
    EXPECT_TRUE(log.contains("Error downloading text: E, "));
    auto collection = fetchCollection(k);
    EXPECT_FALSE(collection.success);
    EXPECT_FALSE(collection.data.has_value());
    // Nothing was recorded, so nothing is served from a copy either.
    EXPECT_FALSE(media().index().contains(k));
    EXPECT_FALSE(QFile::exists(OnlineMediaManager::temporaryFilePath(k)));
}

TEST_F(OnlineMediaManagerTest, RepliesPastTheirLimitFailForEveryKind)
{
    server.serveEndless("/pics/endless");
    const QString k = key("/pics/endless");
    auto stopped = [&](qint64 limit) { return log.contains(QStringLiteral("Stopped a reply larger than %1 bytes").arg(limit)); };

    EXPECT_FALSE(fetchImage(k).success);
    EXPECT_TRUE(stopped(Constants::Network::mediaMaxBytes));
    EXPECT_FALSE(fetchText(k).success);
    auto collection = fetchCollection(k);
    EXPECT_FALSE(collection.success);
    EXPECT_TRUE(stopped(Constants::Network::collectionMaxBytes));
    // The part of the collection on disk went with the failure.
    EXPECT_TRUE(QDir(PlovantaPath::temporalPath()).entryList({QStringLiteral("*-collection-*")}).isEmpty());
}

TEST_F(OnlineMediaManagerTest, UndecodableRepliesFailAndInvalidKeysAnswerAtOnce)
{
    startManager(false);
    server.reply("/not-a-picture", 200, "plain words");
    server.reply("/latin1", 200, QByteArray("caf\xe9"));
    server.reply("/latin1-inside", 200, QByteArray("caf\xe9 au lait"));
    EXPECT_FALSE(fetchImage(key("/not-a-picture")).success);
    EXPECT_FALSE(fetchText(key("/latin1")).success);
    EXPECT_FALSE(fetchText(key("/latin1-inside")).success);

    // Pictures and texts are answered before the call returns, on the main
    // thread; collections on a worker, as ever.
    for (const QString& bad : {QString(), QStringLiteral("::"), QStringLiteral("http://exa mple.test/x")}) {
        SCOPED_TRACE(bad.toStdString());
        int calls = 0;
        media().image(bad, 10, [&](bool success, OnlineMediaManager::Image image) {
            calls += !success && !image;
        });
        media().text(bad, [&](bool success, std::optional<QString> text) { calls += !success && !text; });
        EXPECT_EQ(calls, 2);
        const auto collection = fetchCollection(bad, false);
        EXPECT_FALSE(collection.success || collection.data || collection.updated);
    }
}

TEST_F(OnlineMediaManagerTest, SaveKeepsOnlyFileServerEntriesAndSurvivesAMemoryWarning)
{
    const QString drive = key("/media/D");
    writeIndexFile({
        {drive, QJsonObject{{"version", 3}, {"tmp_path", "file:///tmp/x"}, {"from_drive", true}}},
        {"https://other.test/a.png", QJsonObject{{"tmp_path", "file:///tmp/y"}}},
        {"https://other.test/b.png", QJsonObject{{"tmp_path", "file:///tmp/z"}, {"from_drive", false}}},
    });
    startManager(true);
    serve("N", "new text", "5");
    EXPECT_TRUE(fetchText(key("/media/N")).success);

    // A memory warning keeps the recorded versions.
    media().clearCache();
    media().save();
    const QJsonObject expected{
        {drive, QJsonObject{{"version", 3}, {"tmp_path", "file:///tmp/x"}, {"from_drive", true}}},
        {key("/media/N"), entry(key("/media/N"))},
    };
    EXPECT_EQ(indexFile(), expected);
    EXPECT_EQ(media().index(), expected);
    EXPECT_EQ(entry(key("/media/N")).value("version").toInt(), 5);

    // The next run reads it back: an unchanged version is served from the copy.
    startManager(true);
    EXPECT_EQ(fetchText(key("/media/N")).text, "new text");
    EXPECT_EQ(server.requestCount("/media/N"), 1);
}

TEST_F(OnlineMediaManagerTest, OnAFullDiskTheIndexStaysWholeAndNoPartialCopyIsRecorded)
{
    const QJsonObject saved{{key("/media/D"), QJsonObject{{"version", 3}, {"from_drive", true}}}};
    writeIndexFile(saved);
    startManager(true);
    const QString text = QStringLiteral("a text longer than the room left on the disk");
    serve("N", text.toUtf8(), "5");
    TextAnswer answer;
    {
        testsupport::FullDisk full(16);
        answer = fetchText(key("/media/N"));
        media().save();
    }
    // The download itself still serves.
    EXPECT_EQ(answer.text, text);
    EXPECT_FALSE(entry(key("/media/N")).contains("tmp_path"));
    EXPECT_FALSE(QFile::exists(OnlineMediaManager::temporaryFilePath(key("/media/N"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not keep a copy of N: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Couldn't save cache.")));
    EXPECT_EQ(indexFile(), saved);
}

TEST_F(OnlineMediaManagerTest, TimeOutsAreSetWhetherOrNotTheIndexCouldBeRead)
{
    // A fresh home has no index yet, which is no error; a damaged one is.
    const struct {
        const char* name;
        std::optional<QByteArray> index;
        bool error;
    } cases[] = {
        {"no index yet", std::nullopt, false},
        {"an index", QByteArray("{}"), false},
        {"a damaged index", QByteArray("{\"key\": "), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = *PlovantaPath::cachePath();
        QFile::remove(path);
        if (c.index) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.index);
        }
        platform::HttpClient::shared().resetForTesting();
        testsupport::LogCapture capture;
        startManager(true);
        EXPECT_EQ(platform::HttpClient::shared().requestTimeout(), 10.0);
        EXPECT_EQ(platform::HttpClient::shared().resourceTimeout(), 300.0);
        EXPECT_EQ(capture.contains("Couldn't load cache."), c.error);
        const auto entries = capture.entries();
        EXPECT_EQ(std::any_of(entries.begin(), entries.end(),
                              [](const platform::LogEntry& e) { return e.level == platform::LogLevel::error; }),
                  c.error);
    }
}

TEST_F(OnlineMediaManagerTest, CollectionDownloadWaitsOnABackgroundThreadWhileTheMainLoopAnswers)
{
    serve("C", "database bytes", "2");
    struct State {
        std::atomic<bool> done = false;
        CollectionAnswer answer;
        platform::Semaphore finished{0};
    };
    auto state = std::make_shared<State>();
    platform::DispatchQueue::global().async([state, k = key("/media/C")] {
        media().collection(k, [state](bool success, std::optional<QString> file, bool updated) {
            state->answer = {success, downloaded(file), updated};
            state->finished.signal();
            return true;
        });
        state->finished.wait();
        state->done = true;
    });
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return state->done.load() && platform::DispatchQueue::backgroundWorkCount() == 0; }));
    EXPECT_TRUE(state->answer.success);
    EXPECT_EQ(state->answer.data, QByteArray("database bytes"));
    // Nothing recorded: whatever copy is in place is to be replaced.
    EXPECT_TRUE(state->answer.updated);
    EXPECT_EQ(entry(key("/media/C")), (QJsonObject{{"version", 2}, {"from_drive", true}}));
}

TEST_F(OnlineMediaManagerTest, OnlineCollectionRecordDownloadsThroughTheMediaCache)
{
    testsupport::CollectionFixture fx;
    startManager(true);
    OnlineMediaManager::installCollectionDownloader();
    serve("S", database("downloaded db"), "1");
    auto collection = decodeOnline(QStringLiteral("shop"), key("/media/S"));
    ASSERT_TRUE(collection);
    EXPECT_TRUE(collection->downloaded());
    EXPECT_EQ(workingCopy("shop"), "downloaded db");
}

TEST_F(OnlineMediaManagerTest, AVersionIsRecordedOnlyOnceItsCollectionIsInPlace)
{
    const QString k = key("/media/V");
    writeIndexFile({{k, QJsonObject{{"version", 1}, {"from_drive", true}}}});
    startManager(true);
    serve("V", "version 2", "2");
    // The receiver could not put it in place: the old version stays recorded.
    auto failed = fetchCollection(k, false);
    EXPECT_TRUE(failed.success);
    EXPECT_TRUE(failed.updated);
    EXPECT_EQ(entry(k), (QJsonObject{{"version", 1}, {"from_drive", true}}));
    EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", 1}, {"from_drive", true}}));
    auto again = fetchCollection(k);
    EXPECT_TRUE(again.updated);
    EXPECT_EQ(again.data, QByteArray("version 2"));
    EXPECT_EQ(entry(k), (QJsonObject{{"version", 2}, {"from_drive", true}}));
    // On disk at once: a run that ends before its save keeps it too.
    EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", 2}, {"from_drive", true}}));
    EXPECT_FALSE(fetchCollection(k).updated);
}

// Downloads arrive in the temporary folder; with the documents on another
// disk, the working copy is a copy, which a full disk stops.
TEST_F(OnlineMediaManagerTest, ACollectionWhoseCopyFailsTakesTheNewVersionOnTheNextRun)
{
    testsupport::CollectionFixture fx;
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/collection-XXXXXX"));
    struct stat shm {}, documents {};
    const QString documentsPath = platform::FileManager::defaultManager().documentsDirectory();
    if (!otherDisk.isValid() || stat(QFile::encodeName(otherDisk.path()).constData(), &shm) != 0
        || stat(QFile::encodeName(documentsPath).constData(), &documents) != 0 || shm.st_dev == documents.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const QString temporary = PlovantaPath::temporalPath();
    ASSERT_TRUE(QDir(temporary).removeRecursively());
    ASSERT_TRUE(QFile::link(otherDisk.path(), temporary));

    const QString k = key("/media/S");
    writeIndexFile({{k, QJsonObject{{"version", 1}, {"from_drive", true}}}});
    ASSERT_TRUE(
        platform::FileManager::defaultManager().writeAtomically(documentsPath + "/shop.db", database("version 1")));
    startManager(true);
    serve("S", database("version 2 of the collection"), "2");
    CollectionServices::shared().setDownloader([](const QString& key, CollectionServices::DownloadCompletion done) {
        media().collection(key, [done](bool success, std::optional<QString> file, bool updated) {
            testsupport::FullDisk full(16);
            return done(success, file, updated);
        });
    });
    auto collection = decodeOnline(QStringLiteral("shop"), k);
    ASSERT_TRUE(collection);
    EXPECT_FALSE(collection->downloaded());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not save collection in file.")));
    EXPECT_EQ(workingCopy("shop"), "version 1");
    EXPECT_EQ(entry(k).value("version"), 1);

    // The next run, with room on the disk.
    media().save();
    startManager(true);
    OnlineMediaManager::installCollectionDownloader();
    collection = decodeOnline(QStringLiteral("shop"), k);
    ASSERT_TRUE(collection);
    EXPECT_TRUE(collection->downloaded());
    EXPECT_EQ(workingCopy("shop"), "version 2 of the collection");
    EXPECT_EQ(entry(k).value("version"), 2);
}

// A run whose download failed put the preload copy in place; the next good
// download replaces it, whatever the server says of its version. An error page
// sent with status 200 is no good download.
TEST_F(OnlineMediaManagerTest, APreloadCopyGivesWayToTheFirstGoodDownload)
{
    const struct {
        const char* name;
        bool fileServer;
        std::optional<int> recorded;
        int versionStatus;
        QByteArray version;
    } cases[] = {
        {"file server without a version query", true, std::nullopt, 404, ""},
        {"another host", false, std::nullopt, 404, ""},
        {"file server whose version is recorded already", true, 3, 200, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CollectionFixture fx;
        ASSERT_TRUE(
            platform::FileManager::defaultManager().writeAtomically(fx.preloadCopy("shop"), database("preload")));
        const QString k = key("/media/P");
        QJsonObject index;
        if (c.recorded)
            index.insert(k, QJsonObject{{"version", *c.recorded}, {"from_drive", true}});
        writeIndexFile(index);
        startManager(c.fileServer);
        OnlineMediaManager::installCollectionDownloader();
        server.reply("/media/getVersionByHash/P", c.versionStatus, c.version);
        server.reply("/media/P", 500, "");
        decodeOnline(QStringLiteral("shop"), k);
        ASSERT_EQ(workingCopy("shop"), "preload");

        media().save();
        startManager(c.fileServer);
        OnlineMediaManager::installCollectionDownloader();
        server.reply("/media/P", 200, "<html><body>Temporarily unavailable</body></html>");
        auto collection = decodeOnline(QStringLiteral("shop"), k);
        ASSERT_TRUE(collection);
        EXPECT_FALSE(collection->downloaded());
        EXPECT_EQ(workingCopy("shop"), "preload");
        EXPECT_TRUE(log.contains("Downloaded collection can't be used, so it replaces nothing: shop ("));

        media().save();
        startManager(c.fileServer);
        OnlineMediaManager::installCollectionDownloader();
        server.reply("/media/P", 200, database("downloaded"));
        collection = decodeOnline(QStringLiteral("shop"), k);
        ASSERT_TRUE(collection);
        EXPECT_TRUE(collection->downloaded());
        EXPECT_EQ(workingCopy("shop"), "downloaded");
    }
}

// Run 1 downloads version 5 of the shop and the user puts something in the
// cart; run 2 starts without the file server; run 3 finds it again. Only a
// version newer than 5 may replace the copy that holds the cart.
TEST_F(OnlineMediaManagerTest, AStartWithoutTheFileServerKeepsTheRecordChanges)
{
    enum class Outage { refused, versionTimesOut };
    const struct {
        const char* name;
        Outage outage;
        QByteArray lastVersion; // what the server answers in run 3
        const char* shop;       // the working copy after run 3
        double amount;
    } cases[] = {
        {"connection refused, then the same version", Outage::refused, "5", "version 5", 3},
        {"version query timed out, then the same version", Outage::versionTimesOut, "5", "version 5", 3},
        {"connection refused, then a newer version", Outage::refused, "6", "version 6", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CollectionFixture fx;
        auto files = std::make_unique<LocalHttpServer>();
        const int port = files->port();
        const OnlineMediaManager::FileServer fileServer{QStringLiteral("127.0.0.1"), legacy.url("/").toString(),
                                                        files->url("/").toString()};
        const QString k = files->url("/media/SHOP").toString();
        const auto serveShop = [&](const QByteArray& version) {
            files->reply("/media/SHOP", 200, shop("version " + QString::fromLatin1(version)));
            files->reply("/media/getVersionByHash/SHOP", 200, version);
        };
        const auto run = [&] {
            OnlineMediaManager::resetForTesting(fileServer);
            OnlineMediaManager::installCollectionDownloader();
            auto collection = decodeOnline(QStringLiteral("shop"), k);
            if (collection)
                collection->prepare();
            return collection;
        };

        serveShop("5");
        auto collection = run();
        ASSERT_TRUE(collection);
        ASSERT_TRUE(collection->downloaded());
        ASSERT_EQ(entry(k).value("version"), 5);
        collection->setValue("3", "amount", 0);
        ASSERT_EQ(collection->doubleValue("amount", 0), 3);
        collection.reset();

        if (c.outage == Outage::refused)
            files.reset();
        else
            files->on("/media/getVersionByHash/SHOP",
                      files->held([](const LocalHttpServer::Request&) { return Reply{}; }));
        collection = run();
        ASSERT_TRUE(collection);
        EXPECT_TRUE(log.contains("Error getting last version: SHOP, "));
        EXPECT_EQ(collection->doubleValue("amount", 0), 3);
        collection.reset();

        if (files) {
            files->release();
        } else {
            files = std::make_unique<LocalHttpServer>(port);
            ASSERT_EQ(files->port(), port) << "the port was taken meanwhile";
        }
        serveShop(c.lastVersion);
        collection = run();
        ASSERT_TRUE(collection);
        EXPECT_TRUE(collection->downloaded());
        EXPECT_EQ(collection->string("name", 0), c.shop);
        EXPECT_EQ(collection->doubleValue("amount", 0), c.amount);
        const int version = c.lastVersion.toInt();
        EXPECT_EQ(entry(k), (QJsonObject{{"version", version}, {"from_drive", true}}));
        EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", version}, {"from_drive", true}}));
    }
}

// A picture or text first fetched while the version query failed is kept as of
// unknown version: further failed queries serve it, the first answered version
// replaces it, and from then on that version is current.
TEST_F(OnlineMediaManagerTest, ContentKeptWithoutAnAnsweredVersionGivesWayWhenOneComes)
{
    enum class Kind { image, text };
    const struct {
        const char* name;
        Kind kind;
        int status;
        QByteArray answer; // of the failed query; none: it never answers
        bool answers = true;
    } cases[] = {
        {"image, no number", Kind::image, 200, "five"},
        {"image, error status", Kind::image, 500, "5"},
        {"image, negative number", Kind::image, 200, "-1"},
        {"text, time-out", Kind::text, 200, "", false},
        {"text, no number", Kind::text, 200, "5\n"},
    };
    // Version 5 is blue, 6 red.
    const auto colour = [](int version) { return version == 5 ? qRgb(0, 0, 255) : qRgb(255, 0, 0); };
    const auto content = [&](Kind kind, int version) {
        return kind == Kind::image ? png(colour(version)) : QByteArray("version ") + QByteArray::number(version);
    };
    // What the app is given, in the words of `content`.
    const auto fetched = [&](Kind kind, const QString& k) -> QByteArray {
        if (kind == Kind::text)
            return fetchText(k).text.value_or("").toUtf8();
        const auto image = fetchImage(k).image;
        for (int version : {5, 6})
            if (image && colourOf(image) == colour(version))
                return content(kind, version);
        return "no picture of either version";
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString hash = QStringLiteral("U%1").arg(n++);
        const QString k = key("/media/" + hash);
        const QString query = "/media/getVersionByHash/" + hash;
        const auto restart = [&] {
            media().save();
            startManager(true);
        };
        server.reply("/media/" + hash, 200, content(c.kind, 5));
        if (c.answers)
            server.reply(query, c.status, c.answer);
        else
            server.on(query, server.held([](const LocalHttpServer::Request&) { return Reply{}; }));

        // Two starts with the query failing: fetched once, then served from the copy.
        for (int run = 0; run < 2; ++run) {
            restart();
            EXPECT_EQ(fetched(c.kind, k), content(c.kind, 5));
            EXPECT_EQ(entry(k).value("version"), -1);
        }
        EXPECT_EQ(server.requestCount("/media/" + hash), 1);
        server.release();

        // The server answers at last, with a newer version.
        server.reply("/media/" + hash, 200, content(c.kind, 6));
        server.reply(query, 200, "6");
        restart();
        EXPECT_EQ(fetched(c.kind, k), content(c.kind, 6));
        EXPECT_EQ(entry(k).value("version"), 6);
        restart();
        EXPECT_EQ(fetched(c.kind, k), content(c.kind, 6));
        EXPECT_EQ(server.requestCount("/media/" + hash), 2);
    }
}

// The version query of the shop fails at every start while its file downloads:
// the first start places the download as of unknown version, and every later
// one keeps it with the user's record changes until the server answers a
// version, which replaces it once.
TEST_F(OnlineMediaManagerTest, AVersionQueryThatFailsAtEveryStartCostsNoRecordChange)
{
    const struct {
        const char* name;
        int status;
        QByteArray answer;
        bool answers = true;
    } cases[] = {
        {"time-out", 200, "", false},
        {"no number", 200, "<html>busy</html>"},
        {"error status", 500, "5"},
        {"negative number", 200, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CollectionFixture fx;
        startManager(true); // on the new home's empty index
        const QString k = key("/media/SHOP");
        const QString query = "/media/getVersionByHash/SHOP";
        server.reply("/media/SHOP", 200, shop("version 5"));
        if (c.answers)
            server.reply(query, c.status, c.answer);
        else
            server.on(query, server.held([](const LocalHttpServer::Request&) { return Reply{}; }));
        const auto run = [&] {
            media().save();
            startManager(true);
            OnlineMediaManager::installCollectionDownloader();
            auto collection = decodeOnline(QStringLiteral("shop"), k);
            if (collection)
                collection->prepare();
            return collection;
        };

        auto collection = run();
        ASSERT_TRUE(collection);
        ASSERT_TRUE(collection->downloaded());
        ASSERT_EQ(collection->string("name", 0), "version 5");
        EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", -1}, {"from_drive", true}}));
        collection->setValue("3", "amount", 0);
        collection.reset();

        for (int start = 0; start < 2; ++start) {
            collection = run();
            ASSERT_TRUE(collection);
            EXPECT_TRUE(collection->downloaded());
            EXPECT_EQ(collection->doubleValue("amount", 0), 3);
            EXPECT_EQ(entry(k).value("version"), -1);
            collection.reset();
        }
        server.release();

        server.reply(query, 200, "5");
        collection = run();
        ASSERT_TRUE(collection);
        EXPECT_EQ(collection->doubleValue("amount", 0), 0);
        EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", 5}, {"from_drive", true}}));
        collection->setValue("2", "amount", 0);
        collection.reset();
        collection = run();
        ASSERT_TRUE(collection);
        EXPECT_EQ(collection->doubleValue("amount", 0), 2);
    }
}

// A newer version that the player can't use replaces nothing and records
// nothing, whatever the file holds; its check never takes the player down.
TEST_F(OnlineMediaManagerTest, ANewerCollectionThatCantBeUsedReplacesNothing)
{
    const struct {
        const char* name;
        QByteArray file;
        const char* why;
    } cases[] = {
        {"a b-tree 40,000 levels deep", testsupport::hostileDeepCollection(40'000), "database disk image is malformed"},
        {"a database without the table of records",
         testsupport::CollectionDatabaseBuilder().field("name", FieldType::string).sql("DROP TABLE items").bytes(),
         "it has no table items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), 0);
        testsupport::CollectionFixture fx;
        const QString k = key("/media/NEW");
        writeIndexFile({{k, QJsonObject{{"version", 1}, {"from_drive", true}}}});
        ASSERT_TRUE(platform::FileManager::defaultManager().writeAtomically(
            platform::FileManager::defaultManager().documentsDirectory() + "/shop.db", database("version 1")));
        startManager(true);
        OnlineMediaManager::installCollectionDownloader();
        // A type the test server does not compress: the check, not the transfer, is tried.
        server.on("/media/NEW", [file = c.file](const LocalHttpServer::Request&) {
            Reply reply;
            reply.body = file;
            reply.contentType = "application/octet-stream";
            return reply;
        });
        server.reply("/media/getVersionByHash/NEW", 200, "2");
        auto collection = decodeOnline(QStringLiteral("shop"), k);
        ASSERT_TRUE(collection);
        EXPECT_FALSE(collection->downloaded());
        EXPECT_EQ(workingCopy("shop"), "version 1");
        EXPECT_TRUE(log.contains(QStringLiteral("Downloaded collection can't be used, so it replaces nothing: shop (")
                                 + c.why + u')'))
            << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(indexFile().value(k), (QJsonObject{{"version", 1}, {"from_drive", true}}));
    }
}

// Each start asks the file server for the version of a picture, a text and a
// collection. When a newer one is answered but its download fails (an error
// status, a body cut short, a compressed one cut short), the start shows the
// copy in place and keeps its version, so the next start tries again.
TEST_F(OnlineMediaManagerTest, ANewerVersionThatCantBeHadLeavesTheCopyInPlace)
{
    using testsupport::CannedHttpServer;
    enum class Kind { image, text, collection };
    const auto plain = [](const QByteArray& body) {
        return CannedHttpServer::reply("Content-Length: " + QByteArray::number(body.size()), body);
    };
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> failing;
    } failures[] = {
        {"error status", [](const QByteArray&) { return QByteArray("HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"); }},
        {"cut short of its length",
         [](const QByteArray& body) {
             return CannedHttpServer::reply("Content-Length: " + QByteArray::number(body.size()), body.left(48));
         }},
        {"compressed and cut short",
         [](const QByteArray& body) {
             return CannedHttpServer::reply("Content-Encoding: gzip", CannedHttpServer::gzip(body).left(48));
         }},
    };
    const auto content = [](Kind kind, int version) {
        const QString label = QStringLiteral("version %1 of the content, long enough to be cut: ").arg(version)
            + QString(300, u'.');
        switch (kind) {
        case Kind::image: return png(version == 5 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        case Kind::text: return label.toUtf8();
        case Kind::collection: return database(label);
        }
        return QByteArray();
    };
    int n = 0;
    for (const Kind kind : {Kind::image, Kind::text, Kind::collection}) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(kind == Kind::image ? "picture" : kind == Kind::text ? "text" : "collection") + ", "
                         + failure.name);
            testsupport::CollectionFixture fx;
            startManager(true); // on the new home's empty index
            CannedHttpServer canned;
            const QString hash = QStringLiteral("N%1").arg(n++);
            const QString k = canned.url("/media/" + hash).toString();
            const auto start = [&](int version, const QByteArray& raw) -> QByteArray {
                canned.answer("/media/getVersionByHash/" + hash, plain(QByteArray::number(version)));
                canned.answer("/media/" + hash, raw);
                media().save();
                startManager(true);
                OnlineMediaManager::installCollectionDownloader();
                if (kind == Kind::text)
                    return fetchText(k).text.value_or("").toUtf8();
                if (kind == Kind::image) {
                    const auto image = fetchImage(k).image;
                    return image && colourOf(image) == qRgb(0, 0, 255) ? content(kind, 5)
                        : image && colourOf(image) == qRgb(255, 0, 0) ? content(kind, 6)
                                                                       : QByteArray("no picture");
                }
                if (!decodeOnline(QStringLiteral("shop"), k))
                    return "not decoded";
                return workingCopy("shop").value_or("no copy").toUtf8();
            };
            const auto shown = [&](int version) {
                return kind == Kind::collection
                    ? QStringLiteral("version %1 of the content, long enough to be cut: ").arg(version).toUtf8()
                        + QByteArray(300, '.')
                    : content(kind, version);
            };

            EXPECT_EQ(start(5, plain(content(kind, 5))), shown(5));
            EXPECT_EQ(entry(k).value("version"), 5);
            EXPECT_EQ(start(6, failure.failing(content(kind, 6))), shown(5));
            EXPECT_EQ(entry(k).value("version"), 5);
            EXPECT_EQ(start(6, plain(content(kind, 6))), shown(6));
            EXPECT_EQ(entry(k).value("version"), 6);
        }
    }
}

// The pictures kept at one start show at the next, whatever the server does
// then, and none is asked for again: what a start clears of a killed player's
// media leaves the cache's copies alone.
TEST_F(OnlineMediaManagerTest, PicturesKeptAtOneStartShowAtTheNextWithoutAskingAgain)
{
    const int pictures = 10;
    const auto colour = [](int i) { return qRgb(20 * i, 255 - 20 * i, 7); };
    // Not kept by the URL cache: only the media cache's copies can answer.
    const QList<QPair<QByteArray, QByteArray>> notStored{{"Cache-Control", "no-store"}};
    for (int i = 0; i < pictures; ++i)
        serve(QStringLiteral("P%1").arg(i), png(colour(i)), "1", notStored);
    for (int i = 0; i < pictures; ++i) {
        const auto first = fetchImage(key(QStringLiteral("/media/P%1").arg(i)));
        ASSERT_TRUE(first.success);
        EXPECT_EQ(colourOf(first.image), colour(i));
    }

    struct Start {
        const char* name;
        int status;
    };
    for (const Start& next : {Start{"the server fails", 503}, Start{"the server answers", 200}}) {
        SCOPED_TRACE(next.name);
        media().save();
        // What the player does at its start, before any media is read.
        platform::HttpMediaSource::removeLeftCopies();
        startManager(true);
        std::vector<int> asked;
        for (int i = 0; i < pictures; ++i) {
            const QString path = QStringLiteral("/media/P%1").arg(i);
            if (next.status != 200)
                server.reply(path, next.status, "busy", notStored);
            server.reply(QStringLiteral("/media/getVersionByHash/P%1").arg(i), next.status, "1");
            asked.push_back(server.requestCount(path));
        }
        for (int i = 0; i < pictures; ++i) {
            SCOPED_TRACE(i);
            const QString path = QStringLiteral("/media/P%1").arg(i);
            const auto shown = fetchImage(key(path));
            EXPECT_TRUE(shown.success);
            EXPECT_EQ(colourOf(shown.image), colour(i));
            EXPECT_EQ(server.requestCount(path), asked[i]) << "not asked again";
        }
    }
}
