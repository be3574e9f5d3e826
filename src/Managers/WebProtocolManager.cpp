/*
 * Decides what an address of the app's own scheme asks of a web view and carries it out. decide
 * parses the raw text into a Decision (load, script, toast, action or ignore); apart from the
 * location notice, it does nothing else. carryOut acts on that Decision and answers whether the
 * web view should still load the address itself. shouldStartLoad puts two checks before this: an
 * app link only from a page that accepts them, and a desktop-bound action only on a user tap. Host
 * checks compare lower-cased hosts with the build's configured hosts and the screen's own origins.
 */
#include "Managers/WebProtocolManager.h"

#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionVariablesManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Model/App.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/WebView.h"
#include "Utils/PlovantaPath.h"

#include <QFileInfo>

namespace player {

namespace {

// decide compares this against the raw text, so an address beginning "Faldimore:" loads as a plain
// address.
const QString schemePrefix = QStringLiteral("faldimore:");

// Global variables are filled in first and collection variables in the result, so a global value
// that holds a collection placeholder is filled in too.
std::optional<QString> replacePlaceholders(const std::optional<QString>& text)
{
    return CollectionVariablesManager::replaceCollectionVariables(GlobalVariablesManager::replaceGlobalVariables(text, false),
                                                                  false);
}

// A value as the inside of a JavaScript string literal: everything but letters,
// digits, space and ".,-_" is escaped, so that no value (a variable a page may
// have set, a place name) can end the string or, put in unquoted, form a call.
QString javaScriptStringContent(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                           || u == u' ' || u == u'.' || u == u',' || u == u'-' || u == u'_';
        if (plain)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// Same order as replacePlaceholders, but each value is escaped before it enters the script; the
// script's own text stays as written.
std::optional<QString> replaceScriptPlaceholders(const std::optional<QString>& script)
{
    return CollectionVariablesManager::replaceCollectionVariablesWith(
        GlobalVariablesManager::replaceGlobalVariablesWith(script, javaScriptStringContent), javaScriptStringContent);
}

using Decision = WebProtocolManager::Decision;

Decision scriptDecision(const QString& url)
{
    // The script is what follows the last "/": a script passes its own "/" as %2F.
    const auto script = platform::PercentEncoding::decode(url.mid(url.lastIndexOf(u'/') + 1));
    // An undecodable escape gives the default Decision, whose kind is load, so the address is
    // loaded as usual.
    if (!script)
        return {};
    // The notice follows from the raw script naming {location}, and is posted before placeholders
    // are replaced or the script runs.
    if (script->contains(QStringLiteral("{location}")))
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification,
                                                           {{QStringLiteral("consumer"), QStringLiteral("Faldimore Web Protocol")}});
    // A failed placeholder pass runs an empty script rather than loading the address.
    return {Decision::Kind::evaluateScript, replaceScriptPlaceholders(script).value_or(QString()), nullptr};
}

Decision actionDecision(const QString& path)
{
    // "/" type "/" parameter; the parameter keeps any further "/".
    const QStringList components = path.split(u'/');
    // The path begins with "/", so part 0 is empty and part 1 is the raw type.
    const QString rawType = components.size() > 1 ? components.at(1) : QString();
    const auto type = platform::PercentEncoding::decode(rawType);
    if (!type || type->isEmpty())
        return {Decision::Kind::ignore, {}, nullptr};
    std::optional<QString> parameter;
    // Skips the leading "/", the raw type and the "/" after it: for "/open/a/b" this is mid(6),
    // giving "a/b"; for "/open" the text is empty, and the parameter stays absent.
    const QString rawParameter = path.mid(1 + rawType.size() + 1);
    if (!rawParameter.isEmpty()) {
        parameter = platform::PercentEncoding::decode(rawParameter);
        if (!parameter)
            return {Decision::Kind::ignore, {}, nullptr};
    }
    // The type is compared after decoding, so "to%61st" is a toast too.
    if (*type == QStringLiteral("toast")) {
        auto text = replacePlaceholders(parameter);
        if (!text)
            return {Decision::Kind::ignore, {}, nullptr};
        return {Decision::Kind::showToast, *text, nullptr};
    }
    // The parameter reaches the action without placeholder replacement; only the toast text gets
    // that.
    return {Decision::Kind::dispatchAction, {}, Action::fromTypeString(*type, parameter)};
}

QStringList configuredHosts()
{
    // Fixed build-time hosts, plus the remote configuration's host when one is set; all are
    // lower-cased to match the lower-cased page host.
    QStringList hosts{QStringLiteral(PLAYER_FILE_SERVER_HOST), QStringLiteral(PLAYER_CMS_HOST),
                      QStringLiteral(PLAYER_CMS_DEV_HOST), QStringLiteral(PLAYER_WEB_HOST)};
    if (const auto config = App::sharedInstance().configUrl())
        hosts << config->host();
    for (QString& host : hosts)
        host = host.toLower();
    return hosts;
}

} // namespace

bool WebProtocolManager::mayFollowAppLink(const QUrl& pageUrl, platform::WebNavigationType type, bool isMainFrame,
                                          const std::optional<QUrl>& initiator, const AppOrigins& appOrigins)
{
    // The engine tells no initiator for a local page's navigations.
    const bool fromPage = initiator ? platform::isSameOrigin(*initiator, pageUrl) : pageUrl.isLocalFile();
    return type != platform::WebNavigationType::redirect && fromPage && acceptsAppLinks(pageUrl, isMainFrame, appOrigins);
}

bool WebProtocolManager::acceptsAppLinks(const QUrl& pageUrl, bool isMainFrame, const AppOrigins& appOrigins)
{
    if (!isMainFrame || !pageUrl.isValid())
        return false;
    if (pageUrl.isLocalFile()) {
        // The bundle's data folder, where its archives are unpacked too; resolved,
        // so that neither ".." nor a link leads out of it.
        const QString bundle = QFileInfo(PlovantaPath::path()).canonicalFilePath();
        const QString page = QFileInfo(pageUrl.toLocalFile()).canonicalFilePath();
        return !bundle.isEmpty() && !page.isEmpty() && page.startsWith(bundle + u'/');
    }
    const QString scheme = pageUrl.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return false;
    const QString host = pageUrl.host().toLower();
    if (host.isEmpty())
        return false;
    if (configuredHosts().contains(host))
        return true;
    // An origin match, not a host match: the same host under another scheme or port does not pass
    // here.
    return std::any_of(appOrigins.cbegin(), appOrigins.cend(),
                       [&](const QUrl& origin) { return platform::isSameOrigin(origin, pageUrl); });
}

bool WebProtocolManager::handsToDesktop(const Action& action)
{
    switch (action.actionType) {
    case ActionType::browser:
    case ActionType::submit:
    case ActionType::sms:
    case ActionType::route:
    case ActionType::player:
        return true;
    default:
        return false;
    }
}

bool WebProtocolManager::isAppLink(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).startsWith(schemePrefix);
}

WebProtocolManager::Decision WebProtocolManager::decide(const QString& url)
{
    // Scheme and host are compared exactly as written, so the text is read
    // here rather than through a URL type that would fold their case.
    if (!url.startsWith(schemePrefix) || url.mid(schemePrefix.size(), 2) != QStringLiteral("//"))
        return {};
    const qsizetype hostStart = schemePrefix.size() + 2;
    qsizetype hostEnd = hostStart;
    while (hostEnd < url.size() && url.at(hostEnd) != u'/' && url.at(hostEnd) != u'?' && url.at(hostEnd) != u'#')
        ++hostEnd;
    const QString host = url.mid(hostStart, hostEnd - hostStart);
    // Host names match exactly and case-sensitively; "JavaScript" or any other host falls through
    // to a plain load.
    if (host == QStringLiteral("javascript"))
        return scriptDecision(url);
    if (host == QStringLiteral("action")) {
        // The action path stops before any query or fragment, which play no part in the action.
        qsizetype pathEnd = hostEnd;
        while (pathEnd < url.size() && url.at(pathEnd) != u'?' && url.at(pathEnd) != u'#')
            ++pathEnd;
        return actionDecision(url.mid(hostEnd, pathEnd - hostEnd));
    }
    return {};
}

bool WebProtocolManager::handle(const QString& url, platform::View* webView,
                                const std::function<void(const QString& script)>& evaluateScript)
{
    return carryOut(decide(url), webView, evaluateScript);
}

bool WebProtocolManager::carryOut(const Decision& decision, platform::View* webView,
                                  const std::function<void(const QString& script)>& evaluateScript)
{
    switch (decision.kind) {
    case Decision::Kind::load:
        return true;
    case Decision::Kind::evaluateScript:
        // Script and toast both answer false, so the address itself is never loaded for them, even
        // when there is no callback or view.
        if (evaluateScript)
            evaluateScript(decision.text);
        return false;
    case Decision::Kind::showToast:
        if (webView)
            platform::Toast::show(webView, decision.text, toastDuration, platform::ToastPosition::bottom);
        return false;
    case Decision::Kind::dispatchAction:
        ActionManager::sharedInstance().handle(decision.action);
        return false;
    case Decision::Kind::ignore:
        return false;
    }
    return true;
}

bool WebProtocolManager::shouldStartLoad(platform::WebView& webView, const QUrl& url, platform::WebNavigationType type,
                                         bool isMainFrame, const std::optional<QUrl>& initiator,
                                         const AppOrigins& appOrigins)
{
    if (url.isEmpty())
        return true;
    // The page checked is the web view's current address, not the link being followed.
    if (isAppLink(url) && !mayFollowAppLink(webView.url(), type, isMainFrame, initiator, appOrigins)) {
        LOG_WARNING(QStringLiteral("A page that is not the app's own asked for an app link; it was ignored."));
        return false;
    }
    const Decision decision = decide(url.toString(QUrl::FullyEncoded));
    // A page's script, or a timer of it, may not send the user off to another program.
    if (decision.kind == Decision::Kind::dispatchAction && decision.action && handsToDesktop(*decision.action)
        && !webView.takeUserTap()) {
        LOG_WARNING(QStringLiteral("A page asked to hand an address to the desktop without the user's tap; it was ignored."));
        return false;
    }
    return carryOut(decision, &webView, [&webView](const QString& script) { webView.evaluateJavaScript(script); });
}

} // namespace player
