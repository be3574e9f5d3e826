#pragma once

#include "Platform/UI/AlertController.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"

#include <memory>

namespace testsupport {

// A shown window whose root screen holds web pages, their script dialogs and
// sign-ins answered through `ui` as the app's alerts over that screen.
struct PagesOnScreen {
    explicit PagesOnScreen(platform::WebViewUIDelegate& ui) : ui(ui)
    {
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }

    // The app's own alert ("First", with an OK), up before any page asks.
    std::shared_ptr<platform::AlertController> presentAppAlert()
    {
        auto alert = platform::AlertController::make(QStringLiteral("App"), QStringLiteral("First"),
                                                     platform::AlertControllerStyle::alert);
        alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
        root->present(alert, false);
        return alert;
    }

    // A page as big as the window, on the screen or made and kept out of any window.
    std::shared_ptr<platform::WebView> addPage(platform::WebViewDelegate& delegate, bool onScreen = true)
    {
        auto view = std::make_shared<platform::WebView>();
        view->setDelegate(&delegate);
        view->setUIDelegate(&ui);
        view->setFrame(platform::Rect(0, 0, 375, 667));
        if (onScreen)
            root->view()->addSubview(view);
        return view;
    }

    platform::WebViewUIDelegate& ui;
    platform::Window window{platform::Rect(0, 0, 375, 667)};
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
};

} // namespace testsupport
