/*
 * Holds the one downloader hook behind a mutex and routes download requests to it.
 */
#include "Model/Collection/CollectionServices.h"

namespace player {

CollectionServices& CollectionServices::shared()
{
    static CollectionServices services;
    return services;
}

void CollectionServices::setDownloader(Downloader hook)
{
    std::lock_guard lock(mutex_);
    downloader_ = std::move(hook);
}

void CollectionServices::download(const QString& key, DownloadCompletion completion) const
{
    Downloader hook;
    {
        std::lock_guard lock(mutex_);
        // The hook is copied under the lock and called after the lock is released, so a running
        // hook never holds the mutex.
        hook = downloader_;
    }
    if (!hook) {
        // No media cache installed: downloads are unavailable.
        completion(false, std::nullopt, false);
        return;
    }
    hook(key, std::move(completion));
}

void CollectionServices::resetForTesting()
{
    std::lock_guard lock(mutex_);
    downloader_ = nullptr;
}

} // namespace player
