#include "Controllers/WebPageUIDelegate.h"

#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"


#include <unicode/uscript.h>
#include <unicode/uspoof.h>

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

// The one script of a label's letters besides Common and Inherited (digits,
// "-"), or none when it has several.
std::optional<UScriptCode> scriptOf(const QString& label)
{
    std::optional<UScriptCode> found;
    for (const char32_t c : label.toUcs4()) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
            continue;
        if (found && *found != script)
            return std::nullopt;
        found = script;
    }
    return found;
}

// The Unicode confusables' checker, made once: it only reads after.
const USpoofChecker* spoofChecker()
{
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        // Scripts that one language writes together: Latin with those of
        // Japanese, Chinese or Korean.
        uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
        uspoof_setRestrictionLevel(made, USPOOF_HIGHLY_RESTRICTIVE);
        if (U_FAILURE(status)) {
            uspoof_close(made);
            return static_cast<USpoofChecker*>(nullptr);
        }
        return made;
    }();
    return checker;
}

// Whether a label reads as another to a reader who expects another script:
// scripts that no one language writes together ("раypal" with Cyrillic р and
// а), or letters that all read as plain ASCII ones: Latin ones that read as
// others ("ɡoogle" with a script g), or a whole label of another script
// ("аррӏе", "ορο", "ցօօց") unless its top-level label is of that script too.
bool misleads(const QString& label, const QString& top)
{
    const USpoofChecker* checker = spoofChecker();
    if (!checker)
        return true;
    const auto text = reinterpret_cast<const UChar*>(label.utf16());
    UErrorCode status = U_ZERO_ERROR;
    if (uspoof_check(checker, text, int32_t(label.size()), nullptr, &status) != 0 || U_FAILURE(status))
        return true;
    bool ascii = true;
    for (const QChar c : label)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return false;
    UChar skeleton[256];
    status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeleton(checker, 0, text, int32_t(label.size()), skeleton, 256, &status);
    if (U_FAILURE(status))
        return true;
    for (int32_t i = 0; i < length; ++i) {
        const UChar c = skeleton[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    }
    const auto script = scriptOf(label);
    return !script || *script == USCRIPT_LATIN || scriptOf(top) != script;
}

} // namespace

std::optional<QString> WebPageUIDelegate::shownHost(const QUrl& url)
{
    const QByteArray ascii = url.host(QUrl::FullyEncoded).toLatin1();
    if (ascii.isEmpty())
        return std::nullopt;
    const QString letters = QUrl::fromAce(ascii);
    if (letters.isEmpty())
        return QString::fromLatin1(ascii);
    // Each label by itself, as an address bar judges them: a Cyrillic name
    // under ".com" is as plain as one under ".рф".
    const QStringList labels = letters.split(u'.');
    for (const QString& label : labels)
        if (misleads(label, labels.back()))
            return QString::fromLatin1(ascii);
    return letters;
}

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
    auto alert = platform::AlertController::make(shownHost(origin), message, platform::AlertControllerStyle::alert);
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

void WebPageUIDelegate::webViewAskCredentials(platform::WebView& view, const QUrl& url, const QString&,
                                              CredentialsCompletion completion)
{
    // The realm is the server's own text: shown as the app's words, a frame
    // of any site could make the box say what it likes. The box names the
    // site that asks, as the address bar would.
    // Every port of the page's site may ask: one not the scheme's own is named,
    // so that two servers of one host never ask alike.
    auto host = shownHost(url);
    // A site with no name to show (a host of broken punycode) gets no password.
    if (!host) {
        completion(false, QString(), QString());
        return;
    }
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        *host += u':' + QString::number(url.port());
    auto alert = platform::AlertController::make(host, L10n::signInMessage(*host), platform::AlertControllerStyle::alert);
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
