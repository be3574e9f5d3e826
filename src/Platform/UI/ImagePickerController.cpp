/*
 * Shows a white view and, the first time it appears, opens a file dialog for pictures. A chosen
 * file is decoded on a background queue, then reported to the delegate on the main queue; a
 * dismissal reports a cancel. Both callbacks hold only a weak reference, so a picker released in
 * the meantime is simply not told.
 */
#include "Platform/UI/ImagePickerController.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/FileChooser.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

namespace platform {

ImagePickerController::ImagePickerController(SourceType sourceType) : sourceType_(sourceType) {}

bool ImagePickerController::isSourceTypeAvailable(SourceType sourceType)
{
    // Only the photo library is available; the camera never is.
    return sourceType == SourceType::photoLibrary;
}

void ImagePickerController::loadView()
{
    ViewController::loadView();
    view()->setBackgroundColor(Color::whiteColor());
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // asked_ is set on the first appearance, so later appearances never open the dialog again.
    if (std::exchange(asked_, true))
        return;
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    FileChooser::choose(QStringLiteral("Choose a Picture"),
                        {QStringLiteral("Pictures (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.heic)")},
                        [weakSelf](const std::optional<QString>& path) {
                            // The cast is sound because the weak pointer was taken from this
                            // picker itself.
                            auto self = std::static_pointer_cast<ImagePickerController>(weakSelf.lock());
                            if (!self || !self->delegate_)
                                return;
                            if (!path) {
                                self->delegate_->imagePickerDidCancel(*self);
                                return;
                            }
                            // A photo of many megapixels takes a while to decode: a worker does it.
                            DispatchQueue::global().async([weakSelf, path = *path] {
                                // No width limit is given, so the whole picture is decoded. A file
                                // that fails to decode still gets reported, with a null image and
                                // its URL.
                                auto image = Image::fromFile(path);
                                // The delegate is told on the main queue, as its contract
                                // requires.
                                DispatchQueue::main().async([weakSelf, image, path] {
                                    auto self = std::static_pointer_cast<ImagePickerController>(weakSelf.lock());
                                    if (self && self->delegate_)
                                        self->delegate_->imagePickerDidFinishPicking(
                                            *self, {image, QUrl::fromLocalFile(path)});
                                });
                            });
                        });
}

} // namespace platform
