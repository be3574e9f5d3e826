/*
 * Tests how CollectionResource reads its record from a BinaryReader and how it puts the
 * collection's working copy, "<name>.db" in the documents folder, in place. That copy can come
 * from the bundle copy, the preload copy, a download, or an indexed copy kept from an earlier
 * start. Each test builds a fresh CollectionFixture and installs a fake downloader in
 * CollectionServices::shared(). It then decodes one or more records and checks the working copy's
 * first record name, the files left in the documents folder and the log. The downloader must be
 * installed before decoding, because decoding asks for the download itself and waits for its
 * completion. Every fake download goes through one fixed temporary file, which the resource must
 * not leave behind.
 */
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/CollectionFixture.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// An unreadable or missing file gives an empty QByteArray, so a missing file compares equal to an
// empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing ASSERT_TRUE here only returns from this helper, not from the calling test, which then
// goes on without the file.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString documents()
{
    return platform::FileManager::defaultManager().documentsDirectory();
}

// Builds a database whose first record's name is `label`, which is what workingCopy() later reads
// back.
QByteArray database(const QString& label)
{
    return CollectionFixture::labelledDatabase(label);
}

// What the working copy of "shop" holds: its first record's name.
std::optional<QString> workingCopy()
{
    // Gives std::nullopt when no working copy is in place, as the "no copy yet" case below
    // asserts.
    return CollectionFixture::labelOf(documents() + "/shop.db");
}

// One scripted answer: whether the download succeeded, the body (nullopt hands over no file), and
// whether the server reports a newer version than the copy in place.
struct Download {
    bool success;
    std::optional<QByteArray> data;
    bool updated;
};

// The downloader's temporary file, which the resource takes over.
QString downloadedFile()
{
    return platform::FileManager::defaultManager().temporaryDirectory() + "/download";
}

// Every call overwrites the same temporary path, so each download hands over a file at
// downloadedFile(), and nullopt stands for a completion without a file.
std::optional<QString> download(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    writeBytes(downloadedFile(), *data);
    return downloadedFile();
}

// Answers every download with `answer`, at once, and records the keys asked for.
void answerDownloads(const Download& answer, QStringList* keys = nullptr)
{
    // `keys` is captured as a raw pointer, so the list must outlive every download this downloader
    // answers.
    CollectionServices::shared().setDownloader(
        [answer, keys](const QString& key, CollectionServices::DownloadCompletion completion) {
            if (keys)
                *keys << key;
            // The completion runs synchronously inside the downloader call, so decoding has its
            // answer before make returns.
            completion(answer.success, download(answer.data), answer.updated);
        });
}

} // namespace

// The record is followed by a marker byte 0x7E, so the first check proves make consumed exactly
// the record's bytes and no more.
TEST(CollectionResourceTest, OfflineRecordIsThePrefixAndCopiesTheBundleFile)
{
    CollectionFixture fx;
    writeBytes(fx.bundleCopy("shop"), "bundle");
    // A working copy left from an earlier run is overwritten, because an offline collection is
    // copied from the bundle on every decode.
    writeBytes(documents() + "/shop.db", "old run");
    AppFileWriter w;
    writeCollectionResource(w, QStringLiteral("shop"));
    w.u8(0x7E);
    BinaryReader reader(w.data());
    auto collection = CollectionResource::make(reader);
    EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
    EXPECT_FALSE(collection->online());
    EXPECT_EQ(collection->name(), QStringLiteral("shop"));
    EXPECT_FALSE(collection->tempUrlString().has_value());
    EXPECT_FALSE(collection->downloaded());
    EXPECT_FALSE(collection->isPrepared());
    EXPECT_EQ(fileBytes(documents() + "/shop.db"), QByteArray("bundle"));
}

TEST(CollectionResourceTest, OnlineRecordReadsCachePolicyAndKey)
{
    CollectionFixture fx;
    QStringList keys;
    // The download fails, so this test looks only at what was read and which key was requested,
    // not at files.
    answerDownloads({false, std::nullopt, false}, &keys);
    AppFileWriter w;
    // Arguments after the name are the online flag, the key and a cache policy of 2, written only
    // so the reader must skip over it.
    writeCollectionResource(w, QStringLiteral("shop"), true, QStringLiteral("https://files.example/shop.db"), 2);
    w.u8(0x7E);
    BinaryReader reader(w.data());
    auto collection = CollectionResource::make(reader);
    EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
    EXPECT_TRUE(collection->online());
    EXPECT_EQ(collection->tempUrlString(), QStringLiteral("https://files.example/shop.db"));
    EXPECT_EQ(collection->tempUrl(), QUrl("https://files.example/shop.db"));
    EXPECT_EQ(keys, QStringList{"https://files.example/shop.db"});
    EXPECT_TRUE(fx.log.contains("Loading collection: shop"));
}

// With no bundle file there is nothing to copy, so the failure is logged and the edited working
// copy stays byte for byte.
TEST(CollectionResourceTest, MissingBundleFileKeepsTheWorkingCopy)
{
    CollectionFixture fx;
    writeBytes(documents() + "/shop.db", "edited");
    CollectionFixture::decode(QStringLiteral("shop"));
    EXPECT_TRUE(fx.log.contains("Failed to create a database file: shop"));
    EXPECT_EQ(fileBytes(documents() + "/shop.db"), QByteArray("edited"));
}

// Trace of "unchanged keeps": an old copy exists and the download succeeds but updated is false,
// so the copy stays "old" while downloaded() is still true. "first download writes" places "new"
// without updated because nothing was there.
TEST(CollectionResourceTest, DownloadPlacesTheWorkingCopyByItsFlags)
{
    struct Case {
        const char* name;
        bool exists;
        Download answer;
        QString expected;
        bool downloaded;
        const char* logged;
    };
    const Case cases[] = {
        {"updated replaces", true, {true, database("new"), true}, "new", true, nullptr},
        {"unchanged keeps", true, {true, database("new"), false}, "old", true, nullptr},
        {"first download writes", false, {true, database("new"), false}, "new", true, nullptr},
        {"failure keeps an earlier download", true, {false, std::nullopt, false}, "old", false,
         "Could not download collection: shop"},
        {"no data keeps an earlier download", true, {true, std::nullopt, true}, "old", false,
         "Could not download collection: shop"},
        {"failure without a copy uses the preload copy", false, {false, std::nullopt, false}, "preload", false,
         "Could not download collection: shop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionFixture fx;
        writeBytes(fx.preloadCopy("shop"), database("preload"));
        writeBytes(fx.bundleCopy("shop"), database("bundle"));
        // With exists false there is no working copy, so a failed download falls back to the
        // preload copy rather than the bundle one.
        if (c.exists)
            writeBytes(documents() + "/shop.db", database("old"));
        answerDownloads(c.answer);
        // Decodes an online record named "shop" with a key, which triggers the scripted download.
        auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
        EXPECT_EQ(workingCopy(), c.expected);
        EXPECT_EQ(collection->downloaded(), c.downloaded);
        if (c.logged) {
            EXPECT_TRUE(fx.log.contains(c.logged));
        }
        // Nothing is left behind beside the working copy (and the mark of a
        // preload copy, with that file as indexed), nor of the download.
        QStringList expected{"shop.db"};
        // Only the preload fallback leaves marker files beside the working copy. QDir sorts names
        // by default, giving shop.db, then -fallback, -indexed and -indexed-source in that order.
        if (c.expected == "preload")
            expected << "shop.db-fallback" << "shop.db-indexed" << "shop.db-indexed-source";
        EXPECT_EQ(QDir(documents()).entryList(QDir::Files), expected);
        // The downloaded temporary file must be gone in every case, whether it was taken over or
        // rejected.
        EXPECT_FALSE(QFile::exists(downloadedFile()));
    }
}

// A copy from the bundle or preload folder holds no version of the file on
// the server: the first good download replaces it, updated or not, and is
// kept from then on like any download.
TEST(CollectionResourceTest, ACopyFromTheBundleOrPreloadFolderGivesWayToTheFirstGoodDownload)
{
    struct Case {
        const char* name;
        // An empty key makes the first decode behave like an offline collection, so the bundle
        // copy is placed instead of the preload one.
        const char* firstKey; // the first run's key; its download fails
        const char* placed;
    };
    const Case cases[] = {
        {"preload copy after a failed download", "https://f/x.db", "preload"},
        {"bundle copy of a collection without a key", "", "bundle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionFixture fx;
        writeBytes(fx.preloadCopy("shop"), database("preload"));
        writeBytes(fx.bundleCopy("shop"), database("bundle"));
        answerDownloads({false, std::nullopt, false});
        CollectionFixture::decode(QStringLiteral("shop"), true, QString::fromLatin1(c.firstKey));
        ASSERT_EQ(workingCopy(), QString::fromLatin1(c.placed));

        // updated is false, yet the good download still replaces the fallback copy, because that
        // copy holds no server version to compare with.
        answerDownloads({true, database("net"), false});
        auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
        EXPECT_EQ(workingCopy(), "net");
        EXPECT_TRUE(collection->downloaded());
        EXPECT_EQ(QDir(documents()).entryList(QDir::Files), QStringList{"shop.db"});

        // Now a real download is in place, so a download with updated false keeps "net" even
        // though its body differs.
        answerDownloads({true, database("same version"), false});
        CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
        EXPECT_EQ(workingCopy(), "net");
    }
}

// A body that is no database (an error page sent with status 200, nothing, a
// cut transfer) must leave whatever copy is in place, and a fallback copy must
// still give way to the next good download.
TEST(CollectionResourceTest, ADownloadThatIsNoDatabaseReplacesNoCopy)
{
    // All five bad bodies are tried against all three starting states, 15 runs in all.
    const QByteArray whole = database("net");
    const struct {
        const char* name;
        QByteArray body;
    } bodies[] = {
        {"an error page", "<html><body><h1>Service unavailable</h1></body></html>"},
        {"an empty body", ""},
        {"a cut database", whole.left(whole.size() / 2)},
        {"a database cut inside its first page", whole.left(1000)},
        {"a database without the table of records",
         CollectionDatabaseBuilder().field("name", FieldType::string).sql("DROP TABLE items").bytes()},
    };
    enum class Copy { fallback, download, none };
    const struct {
        const char* name;
        Copy copy;
        bool updated;
        const char* kept; // what the working copy holds after the bad download
    } copies[] = {
        {"preload copy after a failed download", Copy::fallback, false, "preload"},
        {"an earlier download, with a newer version on the server", Copy::download, true, "old"},
        {"no copy yet", Copy::none, false, "preload"},
    };
    for (const auto& b : bodies) {
        for (const auto& c : copies) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.name);
            CollectionFixture fx;
            writeBytes(fx.preloadCopy("shop"), database("preload"));
            const QString key = QStringLiteral("https://f/x.db");
            // A failed download with a key places the preload copy and marks it as a fallback.
            if (c.copy == Copy::fallback) {
                answerDownloads({false, std::nullopt, false});
                CollectionFixture::decode(QStringLiteral("shop"), true, key);
            } else if (c.copy == Copy::download) {
                // A successful first download places "old" as a real download, which carries no
                // fallback mark.
                answerDownloads({true, database("old"), false});
                CollectionFixture::decode(QStringLiteral("shop"), true, key);
            }
            // The fallback mark is expected whenever the copy in place did not come from a
            // download, including "no copy yet", where the bad download leaves the preload copy
            // placed.
            const bool marked = c.copy != Copy::download;
            ASSERT_EQ(workingCopy(), c.copy == Copy::none ? std::nullopt : std::optional<QString>(c.kept));

            // For the earlier-download case updated is true, so only the check of the body keeps
            // the bad file from replacing "old".
            answerDownloads({true, b.body, c.updated});
            auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, key);
            EXPECT_FALSE(collection->downloaded());
            const auto entries = fx.log.entries();
            // The warning is matched by prefix, because the reason in parentheses differs from
            // body to body.
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const platform::LogEntry& e) {
                return e.level == platform::LogLevel::warning
                    && e.message.startsWith(
                           "Downloaded collection can't be used, so it replaces nothing: shop (");
            }));
            EXPECT_EQ(QFile::exists(documents() + "/shop.db-fallback"), marked);
            EXPECT_FALSE(QFile::exists(downloadedFile()));
            // Preparing and reading record 0 shows the kept copy is still usable, not merely
            // present.
            collection->prepare();
            EXPECT_TRUE(collection->isPrepared());
            EXPECT_EQ(collection->count(), 1);
            EXPECT_EQ(collection->string(QStringLiteral("name"), 0), QString::fromLatin1(c.kept));
            // The resource is released before the next decode works on the same file.
            collection.reset();

            // A good body now replaces the fallback copy even with updated false, and replaces the
            // earlier download because updated is true, which also removes the fallback mark.
            answerDownloads({true, database("net"), c.updated});
            collection = CollectionFixture::decode(QStringLiteral("shop"), true, key);
            EXPECT_TRUE(collection->downloaded());
            EXPECT_EQ(workingCopy(), "net");
            EXPECT_FALSE(QFile::exists(documents() + "/shop.db-fallback"));
        }
    }
}

TEST(CollectionResourceTest, FailedWriteOfADownloadKeepsWhatWasThere)
{
    CollectionFixture fx;
    // A folder where the file should go makes the write fail.
    QDir().mkpath(documents() + "/shop.db/inside");
    answerDownloads({true, database("new"), true});
    auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
    EXPECT_TRUE(fx.log.contains("Could not save collection in file."));
    EXPECT_FALSE(collection->downloaded());
    EXPECT_TRUE(QFileInfo(documents() + "/shop.db/inside").isDir());
}

TEST(CollectionResourceTest, EmptyKeyIsCopiedFromTheBundleLikeAnOfflineCollection)
{
    CollectionFixture fx;
    QStringList keys;
    // The downloader would succeed, so an empty key list proves no download was requested at all.
    answerDownloads({true, QByteArray("net"), true}, &keys);
    writeBytes(fx.bundleCopy("shop"), "bundle");
    writeBytes(fx.preloadCopy("shop"), "preload");
    auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, QString());
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_FALSE(collection->tempUrlString().has_value());
    // The bundle copy wins over the preload copy when no download is involved.
    EXPECT_EQ(fileBytes(documents() + "/shop.db"), QByteArray("bundle"));
}

TEST(CollectionResourceTest, RecordWithoutNameDoesNoFileWork)
{
    CollectionFixture fx;
    answerDownloads({true, QByteArray("net"), true});
    // A record without a name logs "-" in its place and, even online, must create no files.
    CollectionFixture::decode(std::nullopt, true, QStringLiteral("https://f/x.db"));
    EXPECT_TRUE(fx.log.contains("Loading collection: -"));
    EXPECT_TRUE(fx.log.contains("Could not download collection: -"));
    CollectionFixture::decode(std::nullopt);
    EXPECT_TRUE(QDir(documents()).entryList(QDir::Files).isEmpty());
}

TEST(CollectionResourceTest, NamesThatLeaveTheDocumentsFolderAreRefused)
{
    // "a..b" is refused too, so the rule refuses any name containing "..", not only names that
    // would climb out.
    for (const char* name : {"../escape", "sub/dir", "..", "a..b"}) {
        SCOPED_TRACE(name);
        CollectionFixture fx;
        // The sub folder lets bundleCopy("sub/dir") be written, so that a refusal is not just a
        // missing bundle file.
        QDir().mkpath(fx.home.dataPath() + "/sub");
        writeBytes(fx.bundleCopy(name), "bundle");
        answerDownloads({true, QByteArray("net"), true});
        auto offline = CollectionFixture::decode(QString::fromLatin1(name));
        auto online = CollectionFixture::decode(QString::fromLatin1(name), true, QStringLiteral("https://f/x.db"));
        EXPECT_TRUE(fx.log.contains(QStringLiteral("Invalid collection name: ") + name));
        EXPECT_FALSE(offline->workingCopyPath().has_value());
        // Checks that "../escape" did not produce a file in the home folder.
        EXPECT_FALSE(QFile::exists(fx.home.homePath() + "/escape.db"));
        // Nothing at all, files or folders, may appear in documents for a refused name.
        EXPECT_TRUE(QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        offline->prepare();
        EXPECT_FALSE(offline->isPrepared());
    }
}

TEST(CollectionResourceTest, DecodingThreadWaitsForACompletionOnTheMainQueue)
{
    CollectionFixture fx;
    CollectionServices::shared().setDownloader(
        [](const QString&, CollectionServices::DownloadCompletion completion) {
            // The completion is queued on the main queue, so it can only run while the main loop
            // turns.
            platform::DispatchQueue::main().async([completion] { completion(true, download(database("net")), true); });
        });
    // `done` is atomic because the worker sets it while the main thread polls it. Its store and
    // load also order the write of `collection` before the reads below.
    std::atomic<bool> done = false;
    std::shared_ptr<CollectionResource> collection;
    platform::DispatchQueue::global().async([&] {
        collection = CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
        done = true;
    });
    // The main loop is spun here so the queued completion can reach the decoding thread, which
    // blocks until it arrives.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return done.load(); }));
    EXPECT_TRUE(collection->downloaded());
    EXPECT_EQ(workingCopy(), "net");
}

TEST(CollectionResourceTest, DecodingOnTheMainThreadKeepsTheMainQueueTurning)
{
    CollectionFixture fx;
    CollectionServices::shared().setDownloader(
        [](const QString&, CollectionServices::DownloadCompletion completion) {
            // The completion is queued on the main queue while decoding also runs on the main
            // thread.
            platform::DispatchQueue::main().async([completion] { completion(true, download(database("net")), true); });
        });
    // Returns only if decoding turns the main queue while it waits, since the completion is queued
    // behind it.
    auto collection = CollectionFixture::decode(QStringLiteral("shop"), true, QStringLiteral("https://f/x.db"));
    EXPECT_TRUE(collection->downloaded());
    EXPECT_EQ(workingCopy(), "net");
}

// Records are looked up by key through one index: the file's own when it has
// one, else one made when the copy is put in place.
TEST(CollectionResourceTest, AKeyIndexIsMadeOnlyForAFileWithoutOne)
{
    struct Case {
        const char* shipped;
        QStringList made;
    };
    // Each case lists which made indexes must exist. A shipped index on a table suppresses only
    // that table's made index.
    const Case cases[] = {
        {"", {"datesets_by_plovID", "items_by_plovID"}},
        {"CREATE UNIQUE INDEX shippedKeys ON items (plovID)", {"datesets_by_plovID"}},
        {"CREATE INDEX shippedDates ON datesets (plovID, date)", {"items_by_plovID"}},
        // Serves some keys only.
        {"CREATE INDEX somePositive ON items (plovID) WHERE plovID > 0", {"datesets_by_plovID", "items_by_plovID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shipped);
        CollectionFixture fx;
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string).record(1, {{"name", "one"}});
        // The first case ships no index, so no SQL is run for it.
        if (*c.shipped)
            db.sql(QString::fromLatin1(c.shipped));
        ASSERT_TRUE(fx.load("shop", db));
        SQLite::Database copy((documents() + "/shop.db").toStdString(), SQLite::OPEN_READONLY);
        // LIKE '%by_plovID' matches only the made names, leaving shipped indexes such as
        // shippedKeys out of the list. ORDER BY name fixes the order compared.
        SQLite::Statement query(copy, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%by_plovID' "
                                      "ORDER BY name");
        QStringList made;
        while (query.executeStep())
            made << QString::fromStdString(query.getColumn(0).getString());
        EXPECT_EQ(made, c.made);
    }
}

namespace {

QStringList keyIndexesOf(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    // Unlike the query above, this lists every index in the file, sorted by name.
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    QStringList names;
    while (query.executeStep())
        names << QString::fromStdString(query.getColumn(0).getString());
    return names;
}

// Which file is at the path: a file written anew is another one.
ino_t fileId(const QString& path)
{
    struct stat info {};
    // Gives 0 when stat fails, which the caller asserts against so a missing kept copy cannot pass
    // as unchanged.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// A bundled file whose key is a plain column is indexed once: a later start
// copies the indexed copy kept from the first, as fresh as the file (the
// last run's writes gone), and a changed file is copied and indexed anew.
TEST(CollectionResourceTest, ABundledFileIsIndexedOnceWhileItStaysTheSame)
{
    CollectionFixture fx;
    const QString working = documents() + "/shop.db";
    // The indexed copy kept beside the working copy, which later starts copy from.
    const QString kept = working + "-indexed";
    const QStringList indexes{"datesets_by_plovID", "items_by_plovID"};
    writeBytes(fx.bundleCopy("shop"), database("first"));
    CollectionFixture::decode(QStringLiteral("shop"));
    EXPECT_EQ(keyIndexesOf(working), indexes);
    const ino_t keptId = fileId(kept);
    ASSERT_NE(keptId, ino_t(0));
    {
        SQLite::Database copy(working.toStdString(), SQLite::OPEN_READWRITE);
        // The edit goes into the working copy only. The scope closes the database before the next
        // decode.
        copy.exec("UPDATE items SET name = 'edited'");
    }
    ASSERT_EQ(workingCopy(), "edited");

    // The second start restores "first" from the kept copy, and the same inode shows the kept copy
    // was not indexed again.
    CollectionFixture::decode(QStringLiteral("shop"));
    EXPECT_EQ(workingCopy(), "first");
    EXPECT_EQ(keyIndexesOf(working), indexes);
    EXPECT_EQ(fileId(kept), keptId);
    EXPECT_EQ(fileBytes(working), fileBytes(kept));

    // A changed bundle file makes the kept copy be written anew (a new inode) and indexed again
    // from "second".
    writeBytes(fx.bundleCopy("shop"), database("second"));
    CollectionFixture::decode(QStringLiteral("shop"));
    EXPECT_EQ(workingCopy(), "second");
    EXPECT_EQ(keyIndexesOf(working), indexes);
    EXPECT_NE(fileId(kept), keptId);
    EXPECT_EQ(CollectionFixture::labelOf(kept), "second");
}

// An indexed copy whose bytes are no longer those it was written with stands
// in for nothing: the start copies the bundled file, says so, and keeps a
// sound copy for the next start.
TEST(CollectionResourceTest, ADamagedIndexedCopyGivesWayToTheBundledFile)
{
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
    } cases[] = {
        {"garbled pages", [](QByteArray kept) { return kept.replace(kept.size() / 2, 100, QByteArray(100, '\xA5')); }},
        {"cut short", [](QByteArray kept) { return kept.left(kept.size() / 2); }},
        {"another file's bytes", [](QByteArray) { return database("other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionFixture fx;
        const QString working = documents() + "/shop.db";
        const QString kept = working + "-indexed";
        writeBytes(fx.bundleCopy("shop"), database("first"));
        CollectionFixture::decode(QStringLiteral("shop"));
        // Damages the kept copy after the first start has written it.
        writeBytes(kept, c.damage(fileBytes(kept)));

        const QString line = QStringLiteral("Indexed copy of collection can't be used, so the bundled file is copied "
                                            "again: shop");
        CollectionFixture::decode(QStringLiteral("shop"));
        // The warning appears exactly once for the damaged start.
        EXPECT_EQ(fx.log.count(line), 1);
        EXPECT_EQ(workingCopy(), "first");
        EXPECT_EQ(keyIndexesOf(working), (QStringList{"datesets_by_plovID", "items_by_plovID"}));
        {
            SQLite::Database copy(working.toStdString(), SQLite::OPEN_READONLY);
            // The working copy must pass SQLite's integrity check, not merely open.
            EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
        // The damaged kept copy has been replaced by one matching the working copy.
        EXPECT_EQ(fileBytes(kept), fileBytes(working));

        CollectionFixture::decode(QStringLiteral("shop"));
        // The count stays at 1, so the next start found the rewritten kept copy sound and did not
        // warn again.
        EXPECT_EQ(fx.log.count(line), 1);
        EXPECT_EQ(workingCopy(), "first");
    }
}
