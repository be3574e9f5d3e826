#pragma once

#include "Model/Resource/Resource.h"
#include "Platform/Foundation/RequestTicket.h"
#include "Platform/UI/Image.h"

#include <QUrl>
#include <functional>
#include <vector>

namespace player {

// A picture of the app: a file in the documents or data folder, or an address.
// The picture, once obtained, is kept until clearCache(), decoded no wider
// than the widest request needs.
class ImageResource : public Resource {
public:
    using Picture = std::shared_ptr<const platform::Image>;
    using Completion = std::function<void(bool success, Picture image)>;

    // Kept whatever decode said.
    static std::shared_ptr<ImageResource> make(BinaryReader& reader);
    // An online picture at an address given at run time.
    static std::shared_ptr<ImageResource> fromUrlString(const QString& urlString);
    // An offline picture by file name, given at run time.
    static std::shared_ptr<ImageResource> fromLocalFilePath(const QString& fileName);

    // Common prefix, address or file name, fit byte (0 = fit), scale (0 = 100).
    // Fetches the picture too when the configuration asks for preloading.
    bool decode(BinaryReader& reader) override;
    // An ImageResource with the same fields and no picture.
    std::shared_ptr<Resource> copy() const override;

    // Calls the completion exactly once, with a picture on success. A kept
    // picture, or an offline one called for off the main thread or small
    // enough to decode at once, answers before the call returns, on the
    // caller's thread; an online one, or an offline photo called for on the
    // main thread, answers later on the main thread. The picture is decoded
    // for `preferredWidth` points across (the screen's width when not
    // positive, whole when infinite). An offline picture is looked for in the documents folder
    // first, then in the data folder. An online picture's download follows
    // the ticket, when given.
    void image(double preferredWidth, Completion completion,
               std::shared_ptr<platform::RequestTicket> ticket = nullptr);
    Picture cachedImage() const;
    void clearCache() override;

    bool fit() const;
    void setFit(bool fit);
    int16_t scale() const;
    void setScale(int16_t scale);
    std::optional<QString> imageUrlString() const;
    void setImageUrlString(const std::optional<QString>& urlString);
    // Absent when the string is absent or no valid URL.
    std::optional<QUrl> imageUrl() const;

private:
    struct PendingDecode {
        int pixelWidth = 0;
        std::vector<Completion> waiting;
    };
    void keep(const Picture& picture);

    bool fit_ = false;
    int16_t scale_ = 100;
    std::optional<QString> imageUrlString_;
    Picture cachedImage_;
    std::shared_ptr<PendingDecode> pendingDecode_;
};

} // namespace player
