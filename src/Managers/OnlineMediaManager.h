#pragma once

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RequestTicket.h"
#include "Platform/UI/Image.h"
#include "Utils/WeakDictionary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace player {

// The gateway to media fetched at run time (images, texts, collection files),
// by key: the media address exactly as the caller gives it. Layers, cheapest
// first: weak memory caches, a temporary copy of each download remembered in
// an index, a version check against the service's file server, the network.
// Only file-server entries of the index survive a restart
// ("onlineContentCache.dat" in the documents folder).
//
// Completions run exactly once. Those of images and texts run on the main
// thread: before the call returns when the answer is known at once and the
// caller is on the main thread, otherwise later on the main queue. Those of
// collections run on a worker, as they read and move whole files. Blocking
// waits (the version query) run on workers only, so any operation may be
// called from any thread.
class OnlineMediaManager : public std::enable_shared_from_this<OnlineMediaManager> {
public:
    using Image = std::shared_ptr<const platform::Image>;
    using ImageCompletion = std::function<void(bool success, Image image)>;
    using TextCompletion = std::function<void(bool success, std::optional<QString> text)>;
    // `updated`: a copy stored earlier is out of date: the file server answers
    // a newer version than the one recorded, or than a copy of unknown
    // version. A version query that fails never counts as newer.
    // `file`: the download, in a temporary file the completion takes over.
    // The completion runs on a worker, never on the main thread, and answers
    // whether the download's version is now the one in place; only then is a
    // version recorded: the answered one for a replaced copy, "unknown" for a
    // copy placed without an answer.
    using CollectionCompletion = std::function<bool(bool success, std::optional<QString> file, bool updated)>;

    // Where the service's file server is: the host that marks its content, its
    // old plain-HTTP root and the root that replaced it.
    struct FileServer {
        QString host;
        QString legacyRoot;
        QString root;
        static FileServer fromConstants();
    };

    static OnlineMediaManager& sharedInstance();
    // A new shared instance that reads the index file again, for tests; they
    // may put the file server on a local address. The old one is dropped
    // without saving.
    static void resetForTesting(const FileServer& server = FileServer::fromConstants());
    // Online collections download through the shared instance from then on.
    static void installCollectionDownloader();

    // Saves the index first.
    ~OnlineMediaManager();
    OnlineMediaManager(const OnlineMediaManager&) = delete;
    OnlineMediaManager& operator=(const OnlineMediaManager&) = delete;

    // `preferredWidth` in points; file-server images are asked for at that
    // width in pixels when it is at least one pixel. A download waits among
    // its host's requests at the ticket's priority; one let go of before it
    // went out answers a failure without asking the network.
    void image(const QString& key, double preferredWidth, ImageCompletion completion,
               std::shared_ptr<platform::RequestTicket> ticket = nullptr);
    void text(const QString& key, TextCompletion completion);
    void collection(const QString& key, CollectionCompletion completion);

    // Keeps only the file-server entries, in memory and in the index file.
    void save();
    // Empties the memory caches; the index keeps its versions and copies.
    void clearCache();

    // A copy of the index: key -> {"version", "tmp_path", "from_drive"}.
    QJsonObject index() const;

    bool isFileServerKey(const QString& key) const;
    // The key with the file server's old root replaced by its current one.
    QString downloadAddress(const QString& key) const;
    // downloadAddress with the size suffix "/<px>/0" of a file-server image.
    QString imageAddress(const QString& key, double preferredWidth) const;
    // Where the temporary copy of a key's content goes.
    static QString temporaryFilePath(const QString& key);
    // Where a collection downloads to, a new file each time.
    static QString collectionDownloadPath(const QString& key);

private:
    enum class Kind { image, text };
    struct Content;
    struct Fetch;

    explicit OnlineMediaManager(FileServer server);
    static std::shared_ptr<OnlineMediaManager>& instanceSlot();

    void fetch(const std::shared_ptr<Fetch>& fetch);
    void sendFetch(const std::shared_ptr<Fetch>& fetch, platform::CachePolicy policy, std::optional<qint64> version);
    void finishFetch(const std::shared_ptr<Fetch>& fetch, const QByteArray& data, std::optional<qint64> version);
    // Hands over the temporary copy when it decodes; blocks on the disk.
    bool deliverCopy(const std::shared_ptr<Fetch>& fetch) const;
    // Answers a fetch whose download failed.
    void fail(const std::shared_ptr<Fetch>& fetch);
    // The version the file server reports for the content; none when the
    // query failed or its answer is no integer, or a negative one. Blocks until the reply has
    // been handled on the main queue.
    std::optional<qint64> lastVersion(const QUrl& address) const;
    std::optional<qint64> recordedVersion(const QString& key) const;
    std::optional<QString> temporaryCopy(const QString& key) const;
    void record(const QString& key, const QJsonObject& entry);
    // The entries that outlive a run; under `mutex_`.
    QJsonObject fileServerEntries() const;
    // Writes those entries to the index file; `dropOthers` also forgets the
    // rest in memory.
    void writeIndex(bool dropOthers);

    const FileServer server_;
    std::atomic<bool> savesWhenDestroyed_{true};
    mutable std::mutex mutex_;
    std::mutex indexFileMutex_;
    QJsonObject cache_;
    WeakDictionary<QString, const platform::Image> imageMemoryCache_;
    WeakDictionary<QString, const QString> textMemoryCache_;
};

} // namespace player
