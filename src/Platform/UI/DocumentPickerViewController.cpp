/*
 * Shows a white view and, the first time it appears, asks FileChooser for a file of any type. It
 * then tells the delegate the path as a local-file URL, or tells it the user cancelled.
 */
#include "Platform/UI/DocumentPickerViewController.h"

#include "Platform/UI/FileChooser.h"
#include "Platform/UI/View.h"

namespace platform {

void DocumentPickerViewController::loadView()
{
    ViewController::loadView();
    view()->setBackgroundColor(Color::whiteColor());
}

void DocumentPickerViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // asked_ becomes true on the first appearance, so appearing again after the dialog closes does
    // not ask again.
    if (std::exchange(asked_, true))
        return;
    // The completion holds the picker only weakly, so if the picker is gone or has no delegate
    // when the dialog answers, the answer is dropped.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    FileChooser::choose(QStringLiteral("Choose a Document"), {QStringLiteral("All Files (*)")},
                        [weakSelf](const std::optional<QString>& path) {
                            auto self = std::static_pointer_cast<DocumentPickerViewController>(weakSelf.lock());
                            if (!self || !self->delegate_)
                                return;
                            if (path)
                                self->delegate_->documentPickerDidPickDocument(*self, QUrl::fromLocalFile(*path));
                            else
                                self->delegate_->documentPickerWasCancelled(*self);
                        });
}

} // namespace platform
