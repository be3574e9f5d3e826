#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace player {

// The download of an online collection, which the media cache provides. Its
// owner installs the hook at start; without one every download fails. The
// hook is read from the decoding thread, hence the lock.
class CollectionServices {
public:
    // `file`: the collection as downloaded, in a temporary file that the
    // completion takes over (moves into place or removes). Answers whether the
    // working copy now holds the downloaded version (placed, or kept as
    // current): only then may the downloader record that version.
    using DownloadCompletion =
        std::function<bool(bool success, std::optional<QString> file, bool updated)>;
    // Fetches an online collection file; the completion runs exactly once, on
    // any thread but the one that asked.
    using Downloader = std::function<void(const QString& key, DownloadCompletion completion)>;

    static CollectionServices& shared();

    void setDownloader(Downloader hook);

    void download(const QString& key, DownloadCompletion completion) const;

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    Downloader downloader_;
};

} // namespace player
