#pragma once

#include "Model/Collection/CollectionTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace player {

// What collections need of services that are not built yet: the download of
// an online collection by the media cache and the device position. Their
// owners install a hook at start; without one a download fails and no
// position is known. Hooks are read from the decoding thread, hence the lock.
class CollectionServices {
public:
    using DownloadCompletion =
        std::function<void(bool success, std::optional<QByteArray> data, bool updated)>;
    // Fetches an online collection file; the completion runs exactly once, on
    // any thread but the one that asked.
    using Downloader = std::function<void(const QString& key, DownloadCompletion completion)>;
    // The device position, absent while none is known.
    using LocationProvider = std::function<std::optional<GeoLocation>()>;

    static CollectionServices& shared();

    void setDownloader(Downloader hook);
    void setLocationProvider(LocationProvider hook);

    void download(const QString& key, DownloadCompletion completion) const;
    std::optional<GeoLocation> currentLocation() const;

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    Downloader downloader_;
    LocationProvider locationProvider_;
};

} // namespace player
