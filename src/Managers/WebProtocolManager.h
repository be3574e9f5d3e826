#pragma once

#include "Model/Action/Action.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class View;
class WebView;
enum class WebNavigationType;
}

namespace player {

// The app's own URL scheme inside web views. "faldimore://javascript/<script>"
// runs the script in the page; "faldimore://action/<type>/<parameter>" shows a
// toast over the page (type "toast") or dispatches an action. Every other
// address is loaded by the web view as usual.
class WebProtocolManager {
public:
    WebProtocolManager() = delete;

    struct Decision {
        enum class Kind {
            load,           // the web view loads the address itself
            evaluateScript, // `text` is run in the page
            showToast,      // `text` is shown over the web view
            dispatchAction, // `action` goes to the dispatcher
            ignore,         // an address of the scheme that asks for nothing
        };
        Kind kind = Kind::load;
        QString text;
        std::shared_ptr<Action> action;
    };

    // What the address, as the web view is about to load it, asks for. The
    // script and toast text have their placeholders replaced; a script that
    // uses the position posts the location-usage notice first.
    static Decision decide(const QString& url);

    // For a web view's should-start-load question: carries the decision out
    // (the script through `evaluateScript`, the toast over `webView`, the
    // action through the dispatcher) and answers whether the web view should
    // load the address itself. Main thread.
    static bool handle(const QString& url, platform::View* webView,
                       const std::function<void(const QString& script)>& evaluateScript);
    // The same for an address a web view reports, read in its encoded form.
    static bool handle(const QUrl& url, platform::View* webView,
                       const std::function<void(const QString& script)>& evaluateScript)
    {
        return handle(url.toString(QUrl::FullyEncoded), webView, evaluateScript);
    }

    // The web origins (scheme, host and port) that one screen's own load of
    // an address the app names reached: that address's and those of the
    // redirects its server answered it with. Their pages are the app's own in
    // that screen only.
    using AppOrigins = std::vector<QUrl>;

    // Whether an address is of the app's own scheme, which only
    // `acceptsAppLinks` pages may use.
    static bool isAppLink(const QUrl& url);
    // Whether a page may use the app's scheme: only in the page itself (not a
    // frame inside it), and only a page of the app's own: a file of its bundle's
    // data folder (its unpacked archives included), a page of a host its
    // configuration names (the service's servers, the remote configuration's
    // host), or a page of one of `appOrigins`.
    static bool acceptsAppLinks(const QUrl& pageUrl, bool isMainFrame, const AppOrigins& appOrigins = {});
    // Whether an app link asked for on `pageUrl` may act: the page accepts app
    // links, and the page's own document started the navigation (`initiator`
    // is its origin, not a frame's; a local page's navigations have none),
    // directly: a redirect never delivers one.
    static bool mayFollowAppLink(const QUrl& pageUrl, platform::WebNavigationType type, bool isMainFrame,
                                 const std::optional<QUrl>& initiator, const AppOrigins& appOrigins = {});
    // Whether the action, asked for by a page, would hand an address to a
    // program of the desktop (the browser, the maps, messages, a media
    // player): a page may ask for that only on the user's tap.
    static bool handsToDesktop(const Action& action);
    // The whole should-start-load answer of a web view showing the app's
    // content: a link of the app's scheme only from a page that may use it,
    // one that hands an address to the desktop only on the user's tap in the
    // page, then `handle`.
    static bool shouldStartLoad(platform::WebView& webView, const QUrl& url, platform::WebNavigationType type,
                                bool isMainFrame, const std::optional<QUrl>& initiator,
                                const AppOrigins& appOrigins = {});

    static constexpr double toastDuration = 3.0;

private:
    static bool carryOut(const Decision& decision, platform::View* webView,
                         const std::function<void(const QString& script)>& evaluateScript);
};

} // namespace player
