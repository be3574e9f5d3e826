/*
 * Gets a text by its name from the text store. For an online text, the stored entry is an address:
 * its global and then its collection placeholders are filled, the text is fetched through the
 * online media cache, and the result is kept in cachedText_ until clearCache().
 */
#include "Model/Resource/TextResource.h"

#include "Managers/CollectionVariablesManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/TextManager.h"

namespace player {

std::shared_ptr<TextResource> TextResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<TextResource>();
    resource->decode(reader);
    return resource;
}

std::optional<QString> TextResource::localText() const
{
    auto key = name();
    if (!key)
        return std::nullopt;
    return TextManager::sharedInstance().string(*key);
}

std::optional<QString> TextResource::cachedText() const
{
    std::lock_guard lock(mutex_);
    return cachedText_;
}

void TextResource::setCachedText(const std::optional<QString>& text)
{
    std::lock_guard lock(mutex_);
    cachedText_ = text;
}

void TextResource::clearCache()
{
    setCachedText(std::nullopt);
}

void TextResource::text(Completion completion)
{
    if (auto cached = cachedText()) {
        completion(true, cached);
        return;
    }
    auto stored = localText();
    // An offline text is the stored entry itself, and it is kept only when present.
    if (!online()) {
        if (stored)
            setCachedText(stored);
        completion(stored.has_value(), stored);
        return;
    }
    // An online text needs its stored address; with no entry the call fails without a request.
    if (!stored) {
        completion(false, std::nullopt);
        return;
    }
    // Placeholders are filled at every request that finds nothing cached.
    auto address = GlobalVariablesManager::replaceGlobalVariables(stored, true);
    address = CollectionVariablesManager::replaceCollectionVariables(address, true);
    if (!address) {
        completion(false, std::nullopt);
        return;
    }
    std::weak_ptr<Resource> weakSelf = weak_from_this();
    OnlineMediaManager::sharedInstance().text(
        *address, [weakSelf, completion = std::move(completion)](bool success, std::optional<QString> text) {
            if (!success || !text) {
                completion(false, std::nullopt);
                return;
            }
            // If the resource is gone, the text is still delivered, just not kept.
            if (auto self = std::static_pointer_cast<TextResource>(weakSelf.lock()))
                self->setCachedText(text);
            completion(true, text);
        });
}

} // namespace player
