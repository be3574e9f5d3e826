#include "Controllers/WebPageUIDelegate.h"

#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace player {

namespace {

// Shown in the window, on every level up to it.
bool inSight(const platform::View* view)
{
    if (!view || !dynamic_cast<const platform::Window*>(view->window()))
        return false;
    for (const platform::View* v = view; v; v = v->superview())
        if (v->isHidden())
            return false;
    return true;
}

std::optional<QString> hostOf(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

} // namespace

WebPageUIDelegate& WebPageUIDelegate::sharedInstance()
{
    // Never destroyed: views may go after every static has.
    static auto* instance = new WebPageUIDelegate;
    return *instance;
}

void WebPageUIDelegate::webViewRunDialog(platform::WebView& view, platform::PageDialogKind kind, const QUrl& origin,
                                         const QString& message, const QString& defaultText,
                                         DialogCompletion completion)
{
    auto alert = platform::AlertController::make(hostOf(origin), message, platform::AlertControllerStyle::alert);
    if (kind == platform::PageDialogKind::prompt)
        alert->addTextField([&](platform::TextField& f) {
            f.setText(defaultText);
            f.selectAll();
        });
    const bool alone = kind == platform::PageDialogKind::alert;
    const std::weak_ptr<platform::TextField> field = alert->textFields().empty() ? nullptr : alert->textFields().front();
    present(view, alert, !alone, [completion, alone, field](bool ok) {
        const auto f = field.lock();
        // A page out of sight gets OK for an alert, a cancel otherwise.
        completion(ok || alone, ok && f ? f->text().value_or(QString()) : QString());
    });
}

void WebPageUIDelegate::webViewAskCredentials(platform::WebView& view, const QUrl& url, const QString& realm,
                                              CredentialsCompletion completion)
{
    const QString site = url.host().isEmpty() ? url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)
                                              : url.host();
    const QString message = realm.isEmpty()
        ? QStringLiteral("Sign in to %1 with your user name and password.").arg(site)
        : QStringLiteral("Sign in to “%1” with your user name and password.").arg(realm);
    auto alert = platform::AlertController::make(hostOf(url), message, platform::AlertControllerStyle::alert);
    alert->addTextField();
    alert->addTextField([](platform::TextField& f) { f.setSecureTextEntry(true); });
    const std::weak_ptr<platform::TextField> user = alert->textFields().front(), password = alert->textFields().back();
    present(view, alert, true, [completion, user, password](bool ok) {
        const auto u = user.lock();
        const auto p = password.lock();
        if (!ok || !u || !p) {
            completion(false, QString(), QString());
            return;
        }
        completion(true, u->text().value_or(QString()), p->text().value_or(QString()));
    });
}

void WebPageUIDelegate::present(platform::WebView& view, const std::shared_ptr<platform::AlertController>& alert,
                                bool cancels, std::function<void(bool ok)> answer)
{
    auto* window = dynamic_cast<platform::Window*>(view.window());
    const auto root = window ? window->rootViewController() : nullptr;
    if (!root) {
        answer(false);
        return;
    }
    const auto forget = [this, alert = std::weak_ptr<platform::AlertController>(alert)] {
        std::erase_if(open_, [&](const OpenDialog& d) { return d.alert.expired() || d.alert.lock() == alert.lock(); });
    };
    if (cancels)
        alert->addAction(platform::AlertAction::make(QStringLiteral("Cancel"), platform::AlertActionStyle::cancel,
                                                     [answer, forget](platform::AlertAction&) {
                                                         forget();
                                                         answer(false);
                                                     }));
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::defaultStyle,
                                                 [answer, forget](platform::AlertAction&) {
                                                     forget();
                                                     answer(true);
                                                 }));
    open_.push_back({&view, alert});
    // Over whatever the window shows, once the alerts before it have gone; a
    // page that went while its alert waited leaves nothing to show, and one
    // whose screen was left is answered as a page out of sight.
    root->present(alert, true,
                  [this, weak = std::weak_ptr<platform::AlertController>(alert), page = view.weak_from_this(), answer,
                   forget] {
                      const auto shown = weak.lock();
                      if (!shown)
                          return;
                      if (std::none_of(open_.begin(), open_.end(),
                                       [&](const OpenDialog& d) { return d.alert.lock() == shown; })) {
                          shown->dismiss(false);
                          return;
                      }
                      if (inSight(page.lock().get()))
                          return;
                      forget();
                      shown->dismiss(false);
                      answer(false);
                  });
}

void WebPageUIDelegate::webViewDidClose(platform::WebView& view)
{
    std::vector<std::shared_ptr<platform::AlertController>> going;
    std::erase_if(open_, [&](const OpenDialog& d) {
        if (d.view != &view)
            return d.alert.expired();
        if (auto alert = d.alert.lock())
            going.push_back(alert);
        return true;
    });
    // One still waiting for its turn goes as it comes.
    for (const auto& alert : going)
        if (alert->presentingViewController())
            alert->dismiss(false);
}

void WebPageUIDelegate::webViewOpenExternally(platform::WebView&, const QUrl& url)
{
    ActionManager::handOff(url);
}

void WebPageUIDelegate::webViewDidRefuseDownload(platform::WebView& view)
{
    platform::Toast::show(&view, L10n::downloadRefused());
}

} // namespace player
