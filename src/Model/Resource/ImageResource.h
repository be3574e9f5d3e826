#pragma once

#include "Model/Resource/Resource.h"

#include <QUrl>

namespace player {

// A picture of the app: a file in the documents or data folder, or an address.
// This holds the record's fields; fetching and caching the picture itself
// (image(), its cached copy, preloading while decoding) belongs with the
// media cache and is added beside it.
class ImageResource : public Resource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<ImageResource> make(BinaryReader& reader);
    // An online picture at an address given at run time.
    static std::shared_ptr<ImageResource> fromUrlString(const QString& urlString);
    // An offline picture by file name, given at run time.
    static std::shared_ptr<ImageResource> fromLocalFilePath(const QString& fileName);

    // Common prefix, address or file name, fit byte (0 = fit), scale (0 = 100).
    bool decode(BinaryReader& reader) override;
    // An ImageResource with the same fields and no picture.
    std::shared_ptr<Resource> copy() const override;

    bool fit() const;
    void setFit(bool fit);
    int16_t scale() const;
    void setScale(int16_t scale);
    std::optional<QString> imageUrlString() const;
    void setImageUrlString(const std::optional<QString>& urlString);
    // Absent when the string is absent or no valid URL.
    std::optional<QUrl> imageUrl() const;

private:
    bool fit_ = false;
    int16_t scale_ = 100;
    std::optional<QString> imageUrlString_;
};

} // namespace player
