#pragma once

#include "Controllers/SectionViewController.h"
#include "Controllers/WebPageScreen.h"
#include "Model/Section/WebSection.h"

namespace player {

// A web section: its remote page when the device is online, else its unpacked
// web archive, over the whole content area with a thin progress bar on top.
// While shown it takes the back action, which first walks the page's history.
class WebSectionViewController : public SectionViewController, public WebPageScreen {
public:
    explicit WebSectionViewController(std::shared_ptr<Section> section = nullptr);

    // None when the screen shows no web section.
    std::shared_ptr<WebSection> webSection() const { return std::dynamic_pointer_cast<WebSection>(section); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The page takes care of the keyboard itself.
    void keyboardWillShow(const platform::Notification&) override {}
    void keyboardWillHide(const platform::Notification&) override {}
    void handle(const std::shared_ptr<Action>& action) override;

    // The entry page of an unpacked web archive: the folder named after the
    // archive in lower case without its extension, in the data folder; none
    // when the name would lead out of the data folder.
    static std::optional<QString> archiveEntryPath(const QString& zipName);
};

} // namespace player
