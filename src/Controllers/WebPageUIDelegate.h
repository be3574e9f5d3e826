#pragma once

#include "Platform/UI/WebView.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace platform {
class AlertController;
}

namespace player {

// The app's answer to what any of its pages asks of the user, whichever
// screen shows the page: a script's dialog, or a server's question for a user
// name and password, is one of the app's alerts, which
// waits its turn in the window as every alert does; an address for another
// program goes the way of the app's own hand-offs, with the same alert when no
// program takes it; a download refused after a tap is told in a toast.
class WebPageUIDelegate : public platform::WebViewUIDelegate {
public:
    static WebPageUIDelegate& sharedInstance();

    // The host of an address as an address bar shows it: in its own letters,
    // or in its ASCII form where a label mixes scripts that no one language
    // writes together, or spells a Latin look-alike in Cyrillic under a top
    // label of another script; none without a host.
    static std::optional<QString> shownHost(const QUrl& url);

    void webViewRunDialog(platform::WebView& view, platform::PageDialogKind kind, const QUrl& origin,
                          const QString& message, const QString& defaultText, DialogCompletion completion) override;
    void webViewAskCredentials(platform::WebView& view, const QUrl& url, const QString& realm,
                               CredentialsCompletion completion) override;
    void webViewDidClose(platform::WebView& view) override;
    void webViewOpenExternally(platform::WebView& view, const QUrl& url) override;
    void webViewDidRefuseDownload(platform::WebView& view) override;

private:
    // Shows the alert with OK (and Cancel when `cancels`) in its turn; `answer`
    // once, with whether OK was chosen (false for a page out of sight).
    void present(platform::WebView& view, const std::shared_ptr<platform::AlertController>& alert, bool cancels,
                 std::function<void(bool ok)> answer);

    struct OpenDialog {
        const platform::WebView* view;
        std::weak_ptr<platform::AlertController> alert;
    };
    std::vector<OpenDialog> open_;
};

} // namespace player
