#pragma once

#include "Platform/UI/ViewController.h"

#include <QUrl>

namespace platform {

// Lets the user pick any document, through the desktop's file dialog once the
// picker is on screen.
class DocumentPickerViewController : public ViewController {
public:
    // Told on the main thread; it dismisses the picker.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void documentPickerDidPickDocument(DocumentPickerViewController& picker, const QUrl& url) = 0;
        virtual void documentPickerWasCancelled(DocumentPickerViewController& picker) = 0;
    };

    // Not owned: it must outlive the picker.
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    Delegate* delegate() const { return delegate_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    Delegate* delegate_ = nullptr;
    bool asked_ = false;
};

} // namespace platform
