#include "Controllers/WebPageUIDelegate.h"

#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace player {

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
    auto* window = dynamic_cast<platform::Window*>(view.window());
    const auto root = window ? window->rootViewController() : nullptr;
    if (!root) {
        completion(kind == platform::PageDialogKind::alert, QString());
        return;
    }
    const QString host = origin.host();
    auto alert = platform::AlertController::make(host.isEmpty() ? std::nullopt : std::optional<QString>(host), message,
                                                 platform::AlertControllerStyle::alert);
    const auto forget = [this, alert = std::weak_ptr<platform::AlertController>(alert)] {
        std::erase_if(open_, [&](const OpenDialog& d) { return d.alert.expired() || d.alert.lock() == alert.lock(); });
    };
    if (kind != platform::PageDialogKind::alert)
        alert->addAction(platform::AlertAction::make(QStringLiteral("Cancel"), platform::AlertActionStyle::cancel,
                                                     [completion, forget](platform::AlertAction&) {
                                                         forget();
                                                         completion(false, QString());
                                                     }));
    std::weak_ptr<platform::TextField> field;
    if (kind == platform::PageDialogKind::prompt) {
        alert->addTextField([&](platform::TextField& f) {
            f.setText(defaultText);
            f.selectAll();
        });
        field = alert->textFields().front();
    }
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::defaultStyle,
                                                 [completion, forget, field](platform::AlertAction&) {
                                                     forget();
                                                     const auto f = field.lock();
                                                     completion(true, f ? f->text().value_or(QString()) : QString());
                                                 }));
    open_.push_back({&view, alert});
    // Over whatever the window shows, once the alerts before it have gone; a
    // page that went while its alert waited leaves nothing to show.
    root->present(alert, true, [this, weak = std::weak_ptr<platform::AlertController>(alert)] {
        const auto shown = weak.lock();
        if (shown && std::none_of(open_.begin(), open_.end(), [&](const OpenDialog& d) { return d.alert.lock() == shown; }))
            shown->dismiss(false);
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
