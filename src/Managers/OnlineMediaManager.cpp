#include "Managers/OnlineMediaManager.h"

#include "Constants/Constants.h"
#include "Model/Collection/CollectionServices.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Semaphore.h"
#include "Utils/PathUtils.h"
#include "Utils/PlovantaPath.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <atomic>
#include <cmath>

namespace player {

using platform::CachePolicy;
using platform::DispatchQueue;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResponse;

namespace {

const QString versionKey = QStringLiteral("version");
const QString tmpPathKey = QStringLiteral("tmp_path");
const QString fromDriveKey = QStringLiteral("from_drive");
// Recorded for a copy fetched while the file server's version query failed: any
// version it answers later is newer. Older indexes hold it too.
constexpr qint64 unknownVersion = -1;

// Completions always run on the main thread.
void onMain(std::function<void()> work)
{
    if (platform::isMainThread())
        work();
    else
        DispatchQueue::main().async(std::move(work));
}

QString lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::optional<QString> utf8Text(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isUsable(const QUrl& url)
{
    return url.isValid() && !url.scheme().isEmpty();
}

// A failure of the transport, or a reply that carries no content: an error page
// is not the medium asked for.
std::optional<QString> failureOf(const HttpResponse& response)
{
    if (response.error)
        return response.error;
    if (response.statusCode < 200 || response.statusCode > 299)
        return QStringLiteral("HTTP status %1").arg(response.statusCode);
    if (response.bodyFile ? QFileInfo(*response.bodyFile).size() == 0 : response.body.isEmpty())
        return QStringLiteral("empty reply");
    return std::nullopt;
}

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

struct OnlineMediaManager::Content {
    Image image;
    std::shared_ptr<const QString> text;
    bool present() const { return image || text; }
};

struct OnlineMediaManager::Fetch {
    Kind kind;
    QString key;
    QUrl address;
    bool fileServer;
    ImageCompletion imageCompletion;
    TextCompletion textCompletion;
    // Pixels across the picture is decoded for.
    int pixelWidth = 0;
    // The copy in place was passed over for a newer version.
    bool copyPassedOver = false;
    // The asker's say over the download; none: always wanted, default priority.
    std::shared_ptr<platform::RequestTicket> ticket;

    bool letGo() const { return ticket && ticket->isLetGo(); }

    Content decode(const QByteArray& data) const
    {
        Content content;
        if (kind == Kind::image) {
            content.image = platform::Image::fromData(data, 1, pixelWidth);
        } else if (auto text = utf8Text(data)) {
            content.text = std::make_shared<const QString>(std::move(*text));
        }
        return content;
    }

    void deliver(const Content& content) const
    {
        if (kind == Kind::image) {
            onMain([completion = imageCompletion, image = content.image] { completion(image != nullptr, image); });
        } else {
            std::optional<QString> text;
            if (content.text)
                text = *content.text;
            onMain([completion = textCompletion, text] { completion(text.has_value(), text); });
        }
    }

    QString failureMessage() const
    {
        return kind == Kind::image ? QStringLiteral("Error downloading image: ") : QStringLiteral("Error downloading text: ");
    }
};

OnlineMediaManager::FileServer OnlineMediaManager::FileServer::fromConstants()
{
    return {Constants::Faldimore::driveURLSource, Constants::Faldimore::driveURLLegacyRoot,
            Constants::Faldimore::driveURLRoot};
}

// Never destroyed: the app saves the index as it ends, while the folders it
// names are still known; destroying it after that would save once more.
std::shared_ptr<OnlineMediaManager>& OnlineMediaManager::instanceSlot()
{
    static auto* instance = new std::shared_ptr<OnlineMediaManager>;
    return *instance;
}

OnlineMediaManager& OnlineMediaManager::sharedInstance()
{
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new OnlineMediaManager(FileServer::fromConstants()));
    return *slot;
}

void OnlineMediaManager::resetForTesting(const FileServer& server)
{
    std::shared_ptr<OnlineMediaManager> fresh(new OnlineMediaManager(server));
    std::lock_guard lock(instanceMutex());
    // Work still under way keeps the old instance alive until it has answered.
    // Like a process that ends without saving: its home may be gone already.
    if (auto& old = instanceSlot())
        old->savesWhenDestroyed_ = false;
    instanceSlot() = std::move(fresh);
}

void OnlineMediaManager::installCollectionDownloader()
{
    CollectionServices::shared().setDownloader([](const QString& key, CollectionServices::DownloadCompletion completion) {
        sharedInstance().collection(key, std::move(completion));
    });
}

OnlineMediaManager::OnlineMediaManager(FileServer server) : server_(std::move(server))
{
    std::optional<QJsonObject> index;
    const auto path = PlovantaPath::cachePath();
    if (path)
        if (auto bytes = platform::FileManager::defaultManager().contents(*path))
            index = platform::Json::parseObject(*bytes);
    if (index)
        cache_ = *index;
    else if (path && !QFileInfo::exists(*path))
        LOG_DEBUG(QStringLiteral("No media-cache index yet; starting an empty one.")); // a fresh home
    else
        LOG_ERROR(QStringLiteral("Couldn't load cache."));
    // Whether or not there was an index to read: requests must not wait a minute.
    HttpClient::shared().setTimeouts(Constants::Network::timeout, Constants::Network::resourceTimeout);
}

OnlineMediaManager::~OnlineMediaManager()
{
    if (savesWhenDestroyed_)
        save();
}

bool OnlineMediaManager::isFileServerKey(const QString& key) const
{
    const QUrl url(key);
    return url.isValid() && !server_.host.isEmpty() && url.host().compare(server_.host, Qt::CaseInsensitive) == 0;
}

QString OnlineMediaManager::downloadAddress(const QString& key) const
{
    if (!server_.legacyRoot.isEmpty() && key.startsWith(server_.legacyRoot))
        return server_.root + key.mid(server_.legacyRoot.size());
    return key;
}

QString OnlineMediaManager::imageAddress(const QString& key, double preferredWidth) const
{
    const QString address = downloadAddress(key);
    if (!std::isfinite(preferredWidth))
        return address;
    const double pixels = std::trunc(platform::Screen::main().scale() * preferredWidth);
    if (!(pixels > 0) || pixels > 1e9)
        return address;
    QUrl url(address);
    if (!url.isValid())
        return address;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QString::number(qint64(pixels)) + QStringLiteral("/0"));
    return url.toString(QUrl::FullyEncoded);
}

QString OnlineMediaManager::temporaryFilePath(const QString& key)
{
    // Named by the whole key: two addresses that end alike keep apart.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return appendingPathComponent(PlovantaPath::temporalPath(), QStringLiteral("media-") + QString::fromLatin1(digest));
}

QString OnlineMediaManager::collectionDownloadPath(const QString& key)
{
    // Two downloads of one key at once must not share a file.
    static std::atomic<int> serial{0};
    return temporaryFilePath(key) + QStringLiteral("-collection-") + QString::number(++serial);
}

QJsonObject OnlineMediaManager::index() const
{
    std::lock_guard lock(mutex_);
    return cache_;
}

std::optional<qint64> OnlineMediaManager::recordedVersion(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return platform::Json::integer(cache_.value(key).toObject(), versionKey);
}

std::optional<QString> OnlineMediaManager::temporaryCopy(const QString& key) const
{
    std::optional<QString> fileUrl;
    {
        std::lock_guard lock(mutex_);
        fileUrl = platform::Json::string(cache_.value(key).toObject(), tmpPathKey);
    }
    if (!fileUrl)
        return std::nullopt;
    const QUrl url(*fileUrl);
    if (!url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile();
}

void OnlineMediaManager::record(const QString& key, const QJsonObject& entry)
{
    std::lock_guard lock(mutex_);
    cache_.insert(key, entry);
}

void OnlineMediaManager::image(const QString& key, double preferredWidth, ImageCompletion completion,
                               std::shared_ptr<platform::RequestTicket> ticket)
{
    const int pixelWidth = platform::Image::pixelWidthForPoints(preferredWidth);
    Image hit;
    {
        std::lock_guard lock(mutex_);
        hit = imageMemoryCache_.value(key);
    }
    // A picture decoded narrower for another view is decoded again from the copy.
    if (hit && hit->serves(pixelWidth)) {
        onMain([completion = std::move(completion), hit] { completion(true, hit); });
        return;
    }
    const bool fileServer = isFileServerKey(key);
    const QUrl address(fileServer ? imageAddress(key, preferredWidth) : key, QUrl::StrictMode);
    if (!isUsable(address)) {
        onMain([completion = std::move(completion)] { completion(false, nullptr); });
        return;
    }
    auto request = std::make_shared<Fetch>(
        Fetch{Kind::image, key, address, fileServer, std::move(completion), nullptr, pixelWidth});
    request->ticket = std::move(ticket);
    fetch(request);
}

void OnlineMediaManager::text(const QString& key, TextCompletion completion)
{
    std::shared_ptr<const QString> hit;
    {
        std::lock_guard lock(mutex_);
        hit = textMemoryCache_.value(key);
    }
    if (hit) {
        onMain([completion = std::move(completion), text = *hit] { completion(true, text); });
        return;
    }
    const bool fileServer = isFileServerKey(key);
    const QUrl address(fileServer ? downloadAddress(key) : key, QUrl::StrictMode);
    if (!isUsable(address)) {
        onMain([completion = std::move(completion)] { completion(false, std::nullopt); });
        return;
    }
    auto request = std::make_shared<Fetch>(Fetch{Kind::text, key, address, fileServer, nullptr, std::move(completion), 0});
    fetch(request);
}

void OnlineMediaManager::fetch(const std::shared_ptr<Fetch>& request)
{
    DispatchQueue::global().async([self = shared_from_this(), request] {
        // Let go of while it waited for a worker: not even the version is asked.
        if (request->letGo()) {
            request->deliver({});
            return;
        }
        CachePolicy policy = CachePolicy::useProtocolCachePolicy;
        bool copyAllowed = true;
        std::optional<qint64> version;
        if (request->fileServer) {
            // Asked at the current address: the old port may no longer answer.
            version = self->lastVersion(QUrl(self->downloadAddress(request->key)));
            const auto recorded = self->recordedVersion(request->key);
            // A failed query never forces a reload; an answered one replaces a
            // copy of unknown version.
            copyAllowed = !version || (recorded && *recorded >= *version);
            policy = copyAllowed ? CachePolicy::returnCacheDataElseLoad : CachePolicy::reloadIgnoringLocalCacheData;
        }
        if (copyAllowed && self->deliverCopy(request))
            return;
        request->copyPassedOver = !copyAllowed;
        self->sendFetch(request, policy, version);
    });
}

bool OnlineMediaManager::deliverCopy(const std::shared_ptr<Fetch>& request) const
{
    const auto path = temporaryCopy(request->key);
    if (!path)
        return false;
    const auto bytes = platform::FileManager::defaultManager().contents(*path);
    if (!bytes)
        return false;
    // Served from the copy without entering the memory cache.
    const Content content = request->decode(*bytes);
    if (!content.present())
        return false;
    request->deliver(content);
    return true;
}

void OnlineMediaManager::fail(const std::shared_ptr<Fetch>& request)
{
    // A newer version that could not be had leaves the copy in place to be
    // served, and its record, so that the next start tries again.
    if (!request->copyPassedOver) {
        request->deliver({});
        return;
    }
    DispatchQueue::global().async([self = shared_from_this(), request] {
        if (!self->deliverCopy(request))
            request->deliver({});
    });
}

void OnlineMediaManager::sendFetch(const std::shared_ptr<Fetch>& request, CachePolicy policy,
                                   std::optional<qint64> version)
{
    if (request->letGo()) {
        request->deliver({});
        return;
    }
    HttpRequest http = HttpRequest::get(request->address);
    http.cachePolicy = policy;
    http.maxBodyBytes = Constants::Network::mediaMaxBytes;
    if (request->ticket)
        http.priority = request->ticket->priority();
    auto task = HttpClient::shared().send(http, [self = shared_from_this(), request, version](const HttpResponse& response) {
        // Let go of while it waited: no error, and no older copy wanted instead.
        if (response.errorKind == platform::HttpErrorKind::cancelled && request->letGo()) {
            request->deliver({});
            return;
        }
        if (auto failure = failureOf(response)) {
            LOG_ERROR(request->failureMessage() + lastPathComponent(request->address) + QStringLiteral(", ") + *failure);
            self->fail(request);
            return;
        }
        // Decoding and the disk stay off the main thread.
        DispatchQueue::global().async(
            [self, request, version, body = response.body] { self->finishFetch(request, body, version); });
    });
    if (request->ticket)
        request->ticket->attach(std::move(task));
}

void OnlineMediaManager::finishFetch(const std::shared_ptr<Fetch>& request, const QByteArray& data,
                                     std::optional<qint64> version)
{
    const Content content = request->decode(data);
    if (!content.present()) {
        // Served again from the URL cache, it would fail every later start too.
        HttpClient::removeCachedResponse(request->address);
        fail(request);
        return;
    }
    QJsonObject entry;
    const QString path = temporaryFilePath(request->key);
    QString error;
    if (platform::FileManager::defaultManager().writeAtomically(path, data, &error))
        entry.insert(tmpPathKey, QUrl::fromLocalFile(path).toString());
    else
        LOG_ERROR(QStringLiteral("Could not keep a copy of ") + lastPathComponent(request->address) + QStringLiteral(": ")
                  + error);
    {
        std::lock_guard lock(mutex_);
        if (request->fileServer) {
            // Only a version the server answered moves the index; without
            // one the copy is as old as the one it replaces, if any.
            if (!version)
                version = platform::Json::integer(cache_.value(request->key).toObject(), versionKey);
            entry.insert(versionKey, version.value_or(unknownVersion));
            entry.insert(fromDriveKey, true);
        }
        cache_.insert(request->key, entry);
        const auto held = content.image ? imageMemoryCache_.value(request->key) : nullptr;
        if (content.image && (!held || held->pixels().width() < content.image->pixels().width()))
            imageMemoryCache_.set(request->key, content.image);
        else
            textMemoryCache_.set(request->key, content.text);
    }
    request->deliver(content);
}

void OnlineMediaManager::collection(const QString& key, CollectionCompletion completion)
{
    const bool fileServer = isFileServerKey(key);
    const QUrl address(fileServer ? downloadAddress(key) : key, QUrl::StrictMode);
    if (!isUsable(address)) {
        DispatchQueue::global().async([completion = std::move(completion)] { completion(false, std::nullopt, false); });
        return;
    }
    // The version query blocks, so the whole request starts on a worker.
    DispatchQueue::global().async([self = shared_from_this(), key, address, fileServer,
                                   completion = std::move(completion)]() mutable {
        CachePolicy policy = CachePolicy::useProtocolCachePolicy;
        bool updated = false;
        std::optional<qint64> version;
        std::optional<qint64> recorded;
        if (fileServer) {
            version = self->lastVersion(address);
            recorded = self->recordedVersion(key);
            // Only an answered version newer than the recorded one (or than a
            // copy of unknown version) replaces the copy in place: that copy
            // holds the user's record changes. Without any copy, or over a
            // preload or bundle copy, the download is placed all the same.
            updated = version && (!recorded || *recorded < *version);
            policy = updated ? CachePolicy::reloadIgnoringLocalCacheData : CachePolicy::returnCacheDataElseLoad;
        }
        HttpRequest http = HttpRequest::get(address);
        http.cachePolicy = policy;
        http.maxBodyBytes = Constants::Network::collectionMaxBytes;
        // A database may be large: it goes to disk as it arrives.
        http.bodyFile = collectionDownloadPath(key);
        HttpClient::shared().send(http, [self, key, address, fileServer, version, recorded, updated,
                                         completion = std::move(completion)](const HttpResponse& response) mutable {
            const auto failure = failureOf(response);
            if (failure) {
                LOG_ERROR(QStringLiteral("Error downloading text: ") + lastPathComponent(address) + QStringLiteral(", ")
                          + *failure);
                if (response.bodyFile)
                    platform::FileManager::defaultManager().removeItem(*response.bodyFile);
            }
            // The receiver reads whole files (the download, or a fallback copy
            // in its place): never on the main thread.
            DispatchQueue::global().async([self, key, address, fileServer, version, recorded, updated, ok = !failure,
                                           file = failure ? std::nullopt : response.bodyFile,
                                           completion = std::move(completion)] {
                const bool inPlace = completion(ok, file, updated);
                // A file the receiver refused would come back from the URL
                // cache at every later start.
                if (ok && !inPlace)
                    HttpClient::removeCachedResponse(address);
                if (!ok || !fileServer || !inPlace)
                    return;
                // A copy kept over a failed query, or as current, keeps its
                // record; one placed without an answer is of unknown version.
                std::optional<qint64> placed;
                if (updated)
                    placed = version;
                else if (!recorded)
                    placed = unknownVersion;
                if (!placed)
                    return;
                self->record(key, QJsonObject{{versionKey, *placed}, {fromDriveKey, true}});
                // Saved at once: a run that ends before the next save would
                // find the copy's version unknown and replace the copy, with
                // the record changes made in it.
                self->writeIndex(false);
            });
        });
    });
}

std::optional<qint64> OnlineMediaManager::lastVersion(const QUrl& address) const
{
    if (!isUsable(address))
        return std::nullopt;
    // The main queue delivers the reply this thread waits for.
    if (platform::isMainThread()) {
        LOG_ERROR(QStringLiteral("The version query can't wait on the main thread."));
        return std::nullopt;
    }
    const QString hash = lastPathComponent(address);
    QString path = address.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    path = path.left(path.lastIndexOf(u'/') + 1) + QStringLiteral("getVersionByHash/") + hash;
    QUrl query = address;
    query.setPath(path);

    HttpRequest http = HttpRequest::get(query);
    http.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    http.timeoutSeconds = 2.0;
    http.maxBodyBytes = 64;
    auto done = std::make_shared<platform::Semaphore>(0);
    // Written before the signal and read after the wait, which orders the two.
    auto result = std::make_shared<std::optional<qint64>>();
    HttpClient::shared().send(http, [done, result, hash](const HttpResponse& response) {
        if (auto failure = failureOf(response)) {
            LOG_ERROR(QStringLiteral("Error getting last version: ") + hash + QStringLiteral(", ") + *failure);
        } else {
            static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
            const auto text = utf8Text(response.body);
            bool ok = false;
            const qint64 value = text && integer.match(*text).hasMatch() ? text->toLongLong(&ok) : 0;
            // A negative number is no version either.
            if (ok && value >= 0)
                *result = value;
        }
        done->signal();
    });
    done->wait();
    return *result;
}

QJsonObject OnlineMediaManager::fileServerEntries() const
{
    QJsonObject kept;
    for (auto it = cache_.constBegin(); it != cache_.constEnd(); ++it) {
        const QJsonValue fromDrive = it.value().toObject().value(fromDriveKey);
        if (fromDrive.isBool() && fromDrive.toBool())
            kept.insert(it.key(), it.value());
    }
    return kept;
}

void OnlineMediaManager::writeIndex(bool dropOthers)
{
    // The snapshot and its write go together: a later snapshot never lands
    // under an earlier one.
    std::lock_guard fileLock(indexFileMutex_);
    QJsonObject kept;
    {
        std::lock_guard lock(mutex_);
        kept = fileServerEntries();
        if (dropOthers)
            cache_ = kept;
    }
    const auto path = PlovantaPath::cachePath();
    if (!path || !platform::FileManager::defaultManager().writeAtomically(*path, platform::Json::compact(kept)))
        LOG_ERROR(QStringLiteral("Couldn't save cache."));
}

void OnlineMediaManager::save()
{
    writeIndex(true);
}

void OnlineMediaManager::clearCache()
{
    std::lock_guard lock(mutex_);
    imageMemoryCache_ = {};
    textMemoryCache_ = {};
}

} // namespace player
