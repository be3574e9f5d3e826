#include "Model/Resource/ImageResource.h"

#include "Managers/OnlineMediaManager.h"
#include "Model/Config/Config.h"
#include "Platform/Foundation/Device.h"
#include "Utils/BinaryReader.h"
#include "Utils/ContainedPath.h"
#include "Utils/PlovantaPath.h"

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
    resource->setImageUrlString(urlString);
    return resource;
}

std::shared_ptr<ImageResource> ImageResource::fromLocalFilePath(const QString& fileName)
{
    auto resource = fromUrlString(fileName);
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
ImageResource::Picture pictureIn(const std::optional<QString>& folder, const QString& name)
{
    if (!folder)
        return nullptr;
    auto path = containedPath(*folder, name);
    return path ? platform::Image::fromFile(*path) : nullptr;
}

} // namespace

void ImageResource::image(double preferredWidth, Completion completion)
{
    if (auto cached = cachedImage()) {
        completion(true, cached);
        return;
    }
    const auto address = imageUrlString();
    if (!address) {
        completion(false, nullptr);
        return;
    }
    if (online()) {
        std::weak_ptr<Resource> weakSelf = weak_from_this();
        OnlineMediaManager::sharedInstance().image(
            *address, preferredWidth,
            [weakSelf, completion = std::move(completion)](bool success, OnlineMediaManager::Image picture) {
                if (!success || !picture) {
                    completion(false, nullptr);
                    return;
                }
                if (auto self = std::static_pointer_cast<ImageResource>(weakSelf.lock())) {
                    self->setDownloaded(true);
                    std::lock_guard lock(self->mutex_);
                    self->cachedImage_ = picture;
                }
                completion(true, picture);
            });
        return;
    }
    // A picture the app saved in the documents folder shadows a shipped one.
    Picture picture = pictureIn(PlovantaPath::documentsPath(), *address);
    if (!picture)
        picture = pictureIn(PlovantaPath::path(), *address);
    if (!picture) {
        completion(false, nullptr);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        cachedImage_ = picture;
    }
    completion(true, picture);
}

} // namespace player
