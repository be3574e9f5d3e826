#pragma once

#include "Platform/UI/ViewController.h"

#include <QUrl>
#include <memory>
#include <optional>

namespace platform {

class Image;

// Lets the user take or pick a picture. On a desktop the photo library is the
// file system, chosen from with the desktop's file dialog once the picker is
// on screen; there is no camera.
class ImagePickerController : public ViewController {
public:
    enum class SourceType { photoLibrary, camera };

    struct MediaInfo {
        // None when the file could not be read as a picture.
        std::shared_ptr<const Image> originalImage;
        // Where the picture came from.
        std::optional<QUrl> referenceUrl;
    };

    // Told on the main thread; it dismisses the picker.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void imagePickerDidFinishPicking(ImagePickerController& picker, const MediaInfo& info) = 0;
        virtual void imagePickerDidCancel(ImagePickerController& picker) = 0;
    };

    explicit ImagePickerController(SourceType sourceType);

    static bool isSourceTypeAvailable(SourceType sourceType);

    SourceType sourceType() const { return sourceType_; }
    // Not owned: it must outlive the picker.
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    Delegate* delegate() const { return delegate_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    SourceType sourceType_;
    Delegate* delegate_ = nullptr;
    bool asked_ = false;
};

} // namespace platform
