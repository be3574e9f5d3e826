#include "Model/Resource/CollectionResource.h"

#include "Model/Collection/CollectionServices.h"
#include "Model/Resource/CollectionFileCheck.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Semaphore.h"
#include "Utils/BinaryReader.h"
#include "Utils/PathUtils.h"
#include "Utils/PlovantaPath.h"

#include <QCryptographicHash>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <string_view>
#include <limits>

namespace player {

namespace {

// A name is a file name inside the documents folder, never a path out of it.
bool isSafeFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral(".."))
        && !name.contains(QChar(0));
}

// Whether looking a record up by its key goes through an index already: the
// key is the table's primary key, or the file has an index that leads with it.
bool keyIsIndexed(sqlite3* database, const char* table)
{
    const std::string plan = std::string("EXPLAIN QUERY PLAN SELECT * FROM ") + table + " WHERE plovID = ?";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, plan.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    bool indexed = false;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        if (detail && std::string_view(detail).starts_with("SEARCH"))
            indexed = true;
    }
    sqlite3_finalize(statement);
    return indexed;
}

// Readies a working copy just written. Logs and other files left beside an
// older copy by a run that ended abruptly would be taken for this copy's.
// The copy goes into write-ahead-log mode, in which a result can be read in
// the background beside the main thread's writes; changing it here, off the
// main thread, spares the main thread the flush the change costs. Records
// are read and written by key on the main thread (a screen's record, a
// write): the keys get an index here, where building it costs no frame.
// True when a key index was built.
bool settleWorkingCopy(const QString& path)
{
    bool built = false;
    auto& files = platform::FileManager::defaultManager();
    for (const char* companion : {"-wal", "-shm", "-journal"})
        if (files.fileExists(path + QLatin1String(companion)))
            files.removeItem(path + QLatin1String(companion));
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // Either fails harmlessly on a file without that table or column. A
        // file that has a key index gets no second one: building it is a
        // pass over every record at every launch.
        if (!keyIsIndexed(database, "items"))
            built |= sqlite3_exec(database, "CREATE INDEX IF NOT EXISTS items_by_plovID ON items (plovID)", nullptr,
                                  nullptr, nullptr)
                == SQLITE_OK;
        if (!keyIsIndexed(database, "datesets"))
            built |= sqlite3_exec(database, "CREATE INDEX IF NOT EXISTS datesets_by_plovID ON datesets (plovID)",
                                  nullptr, nullptr, nullptr)
                == SQLITE_OK;
    }
    sqlite3_close(database);
    return built;
}

// Beside a working copy: the bundle or preload file as last indexed, and
// the digest of the file it was made from.
QString indexedBundleCopyPath(const QString& workingCopy)
{
    return workingCopy + QStringLiteral("-indexed");
}

QString indexedSourceSuffix()
{
    return QStringLiteral("-source");
}

} // namespace

CollectionResource::CollectionResource() = default;
CollectionResource::~CollectionResource()
{
    if (awaitingPosition_)
        platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<CollectionResource> CollectionResource::make(BinaryReader& reader)
{
    auto collection = std::make_shared<CollectionResource>();
    collection->decode(reader);
    return collection;
}

bool CollectionResource::decode(BinaryReader& reader)
{
    if (!Resource::decode(reader))
        return false;
    if (online())
        tempUrlString_ = reader.readString();
    setup();
    return true;
}

std::optional<QUrl> CollectionResource::tempUrl() const
{
    if (!tempUrlString_)
        return std::nullopt;
    QUrl url(*tempUrlString_, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString CollectionResource::displayName() const
{
    return name().value_or(QStringLiteral("-"));
}

std::optional<QString> CollectionResource::workingCopyPath() const
{
    const auto collectionName = name();
    if (!collectionName || !isSafeFileName(*collectionName))
        return std::nullopt;
    const QStringList folders = PlovantaPath::userDocumentsDirectory();
    if (folders.isEmpty())
        return std::nullopt;
    return appendingPathComponent(folders.first(), *collectionName + QStringLiteral(".db"));
}

bool CollectionResource::hasWorkingCopy() const
{
    const auto path = workingCopyPath();
    return path && platform::FileManager::defaultManager().fileExists(*path);
}

void CollectionResource::setup()
{
    const auto collectionName = name();
    if (collectionName && !isSafeFileName(*collectionName)) {
        LOG_ERROR(QStringLiteral("Invalid collection name: ") + *collectionName);
        return;
    }
    if (online() && !downloaded() && tempUrlString_)
        download();
    else
        copyToDestination(false);
}

void CollectionResource::download()
{
    auto semaphore = std::make_shared<platform::Semaphore>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    LOG_DEBUG(QStringLiteral("Loading collection: ") + displayName());
    CollectionServices::shared().download(
        *tempUrlString_, [this, semaphore, done](bool success, std::optional<QString> file, bool updated) {
            // The caller waits below, so the resource outlives this call.
            const bool inPlace = completeDownload(success, file, updated);
            if (file)
                platform::FileManager::defaultManager().removeItem(*file);
            done->store(true);
            semaphore->signal();
            return inPlace;
        });
    if (platform::isMainThread()) {
        // The answer arrives on the main queue: keep it turning rather than block it.
        platform::runMainLoopUntil([&] { return done->load(); }, std::numeric_limits<int>::max());
        return;
    }
    semaphore->wait();
}

std::optional<QString> CollectionResource::fallbackMarkPath() const
{
    const auto path = workingCopyPath();
    if (!path)
        return std::nullopt;
    return *path + QStringLiteral("-fallback");
}

bool CollectionResource::completeDownload(bool success, const std::optional<QString>& file, bool updated)
{
    auto& files = platform::FileManager::defaultManager();
    if (!success || !file || !name()) {
        LOG_ERROR(QStringLiteral("Could not download collection: ") + displayName());
        // A copy from an earlier download is newer than the preload copy.
        if (!hasWorkingCopy())
            copyToDestination(true);
        return false;
    }
    const auto path = workingCopyPath();
    if (!path) {
        LOG_ERROR(QStringLiteral("Could not save collection in file."));
        return false;
    }
    // A copy from the bundle or preload folder holds no downloaded version.
    const QString mark = *fallbackMarkPath();
    if (files.fileExists(*path) && !updated && !files.fileExists(mark)) {
        setDownloaded(true);
        return true;
    }
    // An error page, a cut transfer or a database without the collection's
    // records in place would leave the list empty for good. It counts as a
    // failed download: the copy in place, and a fallback's mark, stay until a
    // good one.
    if (const auto fault = CollectionFileCheck::faultOf(*file)) {
        LOG_WARNING(QStringLiteral("Downloaded collection can't be used, so it replaces nothing: ") + displayName()
                    + QStringLiteral(" (") + *fault + u')');
        if (!hasWorkingCopy())
            copyToDestination(true);
        return false;
    }
    // Renamed over the old copy: a failed move keeps it.
    if (!files.replaceItem(*path, *file)) {
        LOG_ERROR(QStringLiteral("Could not save collection in file."));
        return false;
    }
    settleWorkingCopy(*path);
    if (files.fileExists(mark) && !files.removeItem(mark))
        LOG_ERROR(QStringLiteral("Could not mark collection as downloaded: ") + displayName());
    // Only a copy from the bundle or preload folder is ever taken from it.
    files.removeItem(indexedBundleCopyPath(*path));
    files.removeItem(indexedBundleCopyPath(*path) + indexedSourceSuffix());
    setDownloaded(true);
    return true;
}

void CollectionResource::copyToDestination(bool preload)
{
    const auto destination = workingCopyPath();
    if (!destination)
        return;
    auto& files = platform::FileManager::defaultManager();
    const QString folder = preload ? PlovantaPath::preloadAssetsPath() : PlovantaPath::assetsPath();
    const QString collectionName = *name();
    auto contents = files.contents(appendingPathComponent(folder, collectionName + QStringLiteral(".db")));
    const auto failed = [&] { LOG_ERROR(QStringLiteral("Failed to create a database file: ") + collectionName); };
    if (!contents)
        return failed();
    // A file whose key is a plain column takes a pass over every record to
    // index: the copy indexed at an earlier launch is kept, and stands in for
    // the file for as long as the file holds the same bytes and the copy the
    // bytes it was written with. A damaged copy would stand in at every start.
    const QString indexed = indexedBundleCopyPath(*destination);
    const QString indexedSource = indexed + indexedSourceSuffix();
    const auto digestOf = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    };
    const QByteArray digest = digestOf(*contents);
    bool fromIndexed = false;
    // The digests of the file and of the copy made from it.
    if (const auto source = files.contents(indexedSource);
        source && source->size() == 2 * digest.size() && source->startsWith(digest))
        if (auto kept = files.contents(indexed)) {
            if (digestOf(*kept) == source->mid(digest.size())) {
                contents = std::move(kept);
                fromIndexed = true;
            } else {
                LOG_WARNING(QStringLiteral("Indexed copy of collection can't be used, so the bundled file is copied "
                                           "again: ")
                            + collectionName);
            }
        }
    // Marked first: a copy in place without its mark would pass for a download.
    const QString mark = *fallbackMarkPath();
    const bool marked = files.fileExists(mark);
    if (!marked && !files.writeAtomically(mark, {}))
        return failed();
    // The old copy is replaced only once the new one is complete.
    if (!files.writeAtomically(*destination, *contents)) {
        if (!marked)
            files.removeItem(mark);
        return failed();
    }
    if (fromIndexed) {
        settleWorkingCopy(*destination);
        return;
    }
    // Unmarked first: a kept copy under an older mark would stand in for a
    // file it was not made from.
    files.removeItem(indexedSource);
    if (!settleWorkingCopy(*destination)) {
        files.removeItem(indexed);
        return;
    }
    if (const auto settled = files.contents(*destination))
        if (files.writeAtomically(indexed, *settled))
            files.writeAtomically(indexedSource, digest + digestOf(*settled));
}

} // namespace player
