#pragma once

#include "Model/Collection/CollectionTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace player {

class CollectionResource;

// What collections need of services that live elsewhere (location, the media
// cache, the resource table, variables). The owners of those services install
// their hooks at start; each hook has a harmless default so that collections
// work alone. Hooks may be read from the decoding thread, hence the lock.
class CollectionServices {
public:
    using DownloadCompletion =
        std::function<void(bool success, std::optional<QByteArray> data, bool updated)>;
    // Fetches an online collection file; the completion runs exactly once, on
    // any thread but the one that asked.
    using Downloader = std::function<void(const QString& key, DownloadCompletion completion)>;
    // The device position, absent while none is known.
    using LocationProvider = std::function<std::optional<GeoLocation>()>;
    // The collection registered under a resource name, if that resource is one.
    using CollectionLookup = std::function<std::shared_ptr<CollectionResource>(const QString& name)>;
    // The text of the text resource with that name when it is at hand. When it
    // must be fetched first, answers absent and calls `arrived` once it is cached.
    using TextLookup =
        std::function<std::optional<QString>(const QString& name, std::function<void()> arrived)>;
    // Built-in and script variables in braces.
    using VariableReplacer = std::function<std::optional<QString>(const std::optional<QString>& text)>;

    static CollectionServices& shared();

    void setDownloader(Downloader hook);
    void setLocationProvider(LocationProvider hook);
    void setCollectionLookup(CollectionLookup hook);
    void setTextLookup(TextLookup hook);
    void setVariableReplacer(VariableReplacer hook);

    void download(const QString& key, DownloadCompletion completion) const;
    std::optional<GeoLocation> currentLocation() const;
    std::shared_ptr<CollectionResource> collection(const QString& name) const;
    std::optional<QString> text(const QString& name, std::function<void()> arrived) const;
    std::optional<QString> replaceVariables(const std::optional<QString>& text) const;

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    Downloader downloader_;
    LocationProvider locationProvider_;
    CollectionLookup collectionLookup_;
    TextLookup textLookup_;
    VariableReplacer variableReplacer_;
};

} // namespace player
