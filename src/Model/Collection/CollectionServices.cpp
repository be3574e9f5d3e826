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

void CollectionServices::setLocationProvider(LocationProvider hook)
{
    std::lock_guard lock(mutex_);
    locationProvider_ = std::move(hook);
}

void CollectionServices::setCollectionLookup(CollectionLookup hook)
{
    std::lock_guard lock(mutex_);
    collectionLookup_ = std::move(hook);
}

void CollectionServices::setTextLookup(TextLookup hook)
{
    std::lock_guard lock(mutex_);
    textLookup_ = std::move(hook);
}

void CollectionServices::setVariableReplacer(VariableReplacer hook)
{
    std::lock_guard lock(mutex_);
    variableReplacer_ = std::move(hook);
}

void CollectionServices::download(const QString& key, DownloadCompletion completion) const
{
    Downloader hook;
    {
        std::lock_guard lock(mutex_);
        hook = downloader_;
    }
    if (!hook) {
        // No media cache installed: downloads are unavailable.
        completion(false, std::nullopt, false);
        return;
    }
    hook(key, std::move(completion));
}

std::optional<GeoLocation> CollectionServices::currentLocation() const
{
    LocationProvider hook;
    {
        std::lock_guard lock(mutex_);
        hook = locationProvider_;
    }
    return hook ? hook() : std::nullopt;
}

std::shared_ptr<CollectionResource> CollectionServices::collection(const QString& name) const
{
    CollectionLookup hook;
    {
        std::lock_guard lock(mutex_);
        hook = collectionLookup_;
    }
    return hook ? hook(name) : nullptr;
}

std::optional<QString> CollectionServices::text(const QString& name, std::function<void()> arrived) const
{
    TextLookup hook;
    {
        std::lock_guard lock(mutex_);
        hook = textLookup_;
    }
    return hook ? hook(name, std::move(arrived)) : std::nullopt;
}

std::optional<QString> CollectionServices::replaceVariables(const std::optional<QString>& text) const
{
    VariableReplacer hook;
    {
        std::lock_guard lock(mutex_);
        hook = variableReplacer_;
    }
    return hook ? hook(text) : text;
}

void CollectionServices::resetForTesting()
{
    std::lock_guard lock(mutex_);
    downloader_ = nullptr;
    locationProvider_ = nullptr;
    collectionLookup_ = nullptr;
    textLookup_ = nullptr;
    variableReplacer_ = nullptr;
}

} // namespace player
