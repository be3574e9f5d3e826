/*
 * Holds an image resource's fit, scale and address, and delivers its picture through image(). A
 * picture comes from the online media cache, from a synchronous decode of a local file, or from a
 * decode on a worker that later callers may join. Every field sits behind the mutex inherited from
 * Resource. keep() holds on to the widest picture decoded so far, and clearCache() drops it.
 */
#include "Model/Resource/ImageResource.h"

#include "Managers/OnlineMediaManager.h"
#include "Model/Config/Config.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Utils/BinaryReader.h"
#include "Utils/ContainedPath.h"
#include "Utils/PlovantaPath.h"

#include <QFileInfo>

#include <vector>

namespace player {

std::shared_ptr<ImageResource> ImageResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<ImageResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<ImageResource> ImageResource::fromUrlString(const QString& urlString)
{
    auto resource = std::make_shared<ImageResource>();
    resource->initWithUrlString(urlString);
    // initWithUrlString already makes the resource online and named by the address; the same
    // string also becomes the picture's address.
    resource->setImageUrlString(urlString);
    return resource;
}

std::shared_ptr<ImageResource> ImageResource::fromLocalFilePath(const QString& fileName)
{
    auto resource = fromUrlString(fileName);
    // Built as the online kind, then marked offline, so image() looks the name up in the documents
    // and data folders instead of downloading it.
    resource->setOnline(false);
    return resource;
}

bool ImageResource::decode(BinaryReader& reader)
{
    if (!Resource::decode(reader))
        return false;
    auto urlString = reader.readString();
    const bool fits = reader.readUnsignedByte() == 0;
    int16_t scale = reader.readShort();
    {
        // All three fields are set under one lock. The scope ends before the preload because
        // image() takes this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        imageUrlString_ = urlString;
        fit_ = fits;
        scale_ = scale == 0 ? 100 : scale;
    }
    if (Config::preloadEnabled())
        image(platform::Screen::main().bounds().width(), [](bool, Picture) {});
    return true;
}

std::shared_ptr<Resource> ImageResource::copy() const
{
    auto result = std::make_shared<ImageResource>();
    result->setOnline(online());
    result->setName(name());
    result->setDownloaded(downloaded());
    result->setUrl(url());
    result->setResourceCache(resourceCache());
    // The lock is taken only after the getters and setters above, which each lock mutex_
    // themselves. The copy's cachedImage_ and pendingDecode_ stay empty.
    std::lock_guard lock(mutex_);
    result->fit_ = fit_;
    result->scale_ = scale_;
    result->imageUrlString_ = imageUrlString_;
    return result;
}

bool ImageResource::fit() const
{
    std::lock_guard lock(mutex_);
    return fit_;
}

void ImageResource::setFit(bool fit)
{
    std::lock_guard lock(mutex_);
    fit_ = fit;
}

int16_t ImageResource::scale() const
{
    std::lock_guard lock(mutex_);
    return scale_;
}

void ImageResource::setScale(int16_t scale)
{
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

std::optional<QString> ImageResource::imageUrlString() const
{
    std::lock_guard lock(mutex_);
    return imageUrlString_;
}

void ImageResource::setImageUrlString(const std::optional<QString>& urlString)
{
    std::lock_guard lock(mutex_);
    imageUrlString_ = urlString;
}

std::optional<QUrl> ImageResource::imageUrl() const
{
    auto text = imageUrlString();
    if (!text)
        return std::nullopt;
    // Text that does not parse in strict mode gives absent rather than a tolerant guess.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

ImageResource::Picture ImageResource::cachedImage() const
{
    std::lock_guard lock(mutex_);
    return cachedImage_;
}

void ImageResource::clearCache()
{
    std::lock_guard lock(mutex_);
    cachedImage_ = nullptr;
}

namespace {

// Names come from the app file and from actions: they stay inside the folder.
std::optional<QString> pathIn(const std::optional<QString>& folder, const QString& name)
{
    if (!folder)
        return std::nullopt;
    // An absent folder yields no candidate; otherwise containedPath decides what the name resolves
    // to.
    return containedPath(*folder, name);
}

// A picture the app saved in the documents folder shadows a shipped one.
std::vector<QString> candidatePaths(const QString& name)
{
    std::vector<QString> paths;
    // The order matters: decodeFirst takes the first path that decodes, so a documents copy wins.
    // If that copy fails to decode, the shipped one is tried next.
    const std::optional<QString> folders[] = {PlovantaPath::documentsPath(), PlovantaPath::path()};
    for (const auto& folder : folders)
        // Only a regular file: a pipe would block the reader, a device never end.
        if (auto path = pathIn(folder, name); path && QFileInfo(*path).isFile())
            paths.push_back(*path);
    return paths;
}

ImageResource::Picture decodeFirst(const std::vector<QString>& paths, int pixelWidth)
{
    for (const auto& path : paths)
        if (auto picture = platform::Image::fromFile(path, pixelWidth))
            return picture;
    return nullptr;
}

// Above this many pixels a decode takes long enough to hold up the window.
constexpr qint64 pixelsDecodedInPlace = 1'000'000;

bool decodesSlowly(const std::vector<QString>& paths)
{
    for (const auto& path : paths)
        if (auto size = platform::Image::pixelSizeOfFile(path))
            return qint64(size->width()) * size->height() > pixelsDecodedInPlace;
    return false;
}

} // namespace

void ImageResource::keep(const Picture& picture)
{
    std::lock_guard lock(mutex_);
    // A narrower decode asked for later does not replace a sharper one.
    if (picture && (!cachedImage_ || picture->pixels().width() > cachedImage_->pixels().width()))
        cachedImage_ = picture;
}

void ImageResource::image(double preferredWidth, Completion completion, std::shared_ptr<platform::RequestTicket> ticket)
{
    // A width of 0 here stands for the whole picture, as the pending-decode logic below relies on.
    const int pixelWidth = platform::Image::pixelWidthForPoints(preferredWidth);
    // A kept picture answers at once only when it serves this pixel width; otherwise the picture
    // is fetched or decoded again.
    if (auto cached = cachedImage(); cached && cached->serves(pixelWidth)) {
        completion(true, cached);
        return;
    }
    const auto address = imageUrlString();
    if (!address) {
        completion(false, nullptr);
        return;
    }
    if (online()) {
        // A weak reference lets the resource go away while the download runs; the completion still
        // receives the picture, which is then just not kept.
        std::weak_ptr<Resource> weakSelf = weak_from_this();
        OnlineMediaManager::sharedInstance().image(
            *address, preferredWidth,
            [weakSelf, completion = std::move(completion)](bool success, OnlineMediaManager::Image picture) {
                if (!success || !picture) {
                    completion(false, nullptr);
                    return;
                }
                // The cast is sound because only this ImageResource registered the callback.
                if (auto self = std::static_pointer_cast<ImageResource>(weakSelf.lock())) {
                    self->setDownloaded(true);
                    self->keep(picture);
                }
                completion(true, picture);
            },
            std::move(ticket));
        return;
    }
    auto paths = candidatePaths(*address);
    // Decoding happens right here on any worker thread, and on the main thread when the first
    // readable file is at most 1,000,000 pixels. If no path exists, decodeFirst yields null and
    // the call fails at once.
    if (!platform::isMainThread() || !decodesSlowly(paths)) {
        Picture picture = decodeFirst(paths, pixelWidth);
        keep(picture);
        completion(picture != nullptr, picture);
        return;
    }
    // A photo decodes on a worker; requests meanwhile wait for the same decode.
    std::shared_ptr<PendingDecode> pending;
    {
        std::lock_guard lock(mutex_);
        // 0 asks for the whole picture, which only a whole decode serves; a
        // narrower asker does not wait for a whole one, which is not kept.
        const int running = pendingDecode_ ? pendingDecode_->pixelWidth : -1;
        // Examples: while a 750 px decode runs, a 640 px request joins it, but a 1000 px request
        // starts its own decode, which replaces pendingDecode_. A 640 px request does not join a
        // whole (0) decode. With nothing running, -1 never matches, so a new decode starts.
        if (pixelWidth == 0 ? running == 0 : running >= pixelWidth) {
            pendingDecode_->waiting.push_back(std::move(completion));
            return;
        }
        pending = std::make_shared<PendingDecode>();
        pending->pixelWidth = pixelWidth;
        pending->waiting.push_back(std::move(completion));
        pendingDecode_ = pending;
    }
    // A strong reference keeps the resource alive until the worker's result has been delivered.
    auto self = std::static_pointer_cast<ImageResource>(shared_from_this());
    platform::DispatchQueue::global().async([self, pending, paths = std::move(paths)] {
        Picture picture = decodeFirst(paths, pending->pixelWidth);
        // The result is posted to the main queue, so keep() and every waiting completion run on
        // the main thread.
        platform::DispatchQueue::main().async([self, pending, picture] {
            // A whole photo (for sharing) goes to its askers only: kept, it
            // would hold many times a screen's pixels for the rest of the run.
            if (pending->pixelWidth != 0)
                self->keep(picture);
            std::vector<Completion> waiting;
            {
                std::lock_guard lock(self->mutex_);
                // A wider decode may have replaced this one meanwhile. It is cleared only when it
                // is still ours, so the newer decode keeps collecting waiters.
                if (self->pendingDecode_ == pending)
                    self->pendingDecode_ = nullptr;
                // The completions are moved out and called after the lock is released, so one that
                // calls image() again can take the mutex.
                waiting.swap(pending->waiting);
            }
            for (auto& completion : waiting)
                completion(picture != nullptr, picture);
        });
    });
}

} // namespace player
