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
#include <QSet>
#include <mutex>

namespace player {

namespace {

const QString schemePrefix = QStringLiteral("faldimore:");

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

std::optional<QString> replaceScriptPlaceholders(const std::optional<QString>& script)
{
    return CollectionVariablesManager::replaceCollectionVariablesWith(
        GlobalVariablesManager::replaceGlobalVariablesWith(script, javaScriptStringContent), javaScriptStringContent);
}

std::mutex& hostsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& appHosts()
{
    static QSet<QString> hosts;
    return hosts;
}

using Decision = WebProtocolManager::Decision;

Decision scriptDecision(const QString& url)
{
    // The script is what follows the last "/": a script passes its own "/" as %2F.
    const auto script = platform::PercentEncoding::decode(url.mid(url.lastIndexOf(u'/') + 1));
    if (!script)
        return {};
    if (script->contains(QStringLiteral("{location}")))
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification,
                                                           {{QStringLiteral("consumer"), QStringLiteral("Faldimore Web Protocol")}});
    return {Decision::Kind::evaluateScript, replaceScriptPlaceholders(script).value_or(QString()), nullptr};
}

Decision actionDecision(const QString& path)
{
    // "/" type "/" parameter; the parameter keeps any further "/".
    const QStringList components = path.split(u'/');
    const QString rawType = components.size() > 1 ? components.at(1) : QString();
    const auto type = platform::PercentEncoding::decode(rawType);
    if (!type || type->isEmpty())
        return {Decision::Kind::ignore, {}, nullptr};
    std::optional<QString> parameter;
    const QString rawParameter = path.mid(1 + rawType.size() + 1);
    if (!rawParameter.isEmpty()) {
        parameter = platform::PercentEncoding::decode(rawParameter);
        if (!parameter)
            return {Decision::Kind::ignore, {}, nullptr};
    }
    if (*type == QStringLiteral("toast")) {
        auto text = replacePlaceholders(parameter);
        if (!text)
            return {Decision::Kind::ignore, {}, nullptr};
        return {Decision::Kind::showToast, *text, nullptr};
    }
    return {Decision::Kind::dispatchAction, {}, Action::fromTypeString(*type, parameter)};
}

QStringList configuredHosts()
{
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
                                          const std::optional<QUrl>& initiator)
{
    // The engine tells no initiator for a local page's navigations.
    const bool fromPage = initiator ? platform::isSameOrigin(*initiator, pageUrl) : pageUrl.isLocalFile();
    return type != platform::WebNavigationType::redirect && fromPage && acceptsAppLinks(pageUrl, isMainFrame);
}

bool WebProtocolManager::acceptsAppLinks(const QUrl& pageUrl, bool isMainFrame)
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
    std::lock_guard lock(hostsMutex());
    return appHosts().contains(host);
}

bool WebProtocolManager::isAppLink(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).startsWith(schemePrefix);
}

void WebProtocolManager::addAppHost(const QString& host)
{
    if (host.isEmpty())
        return;
    std::lock_guard lock(hostsMutex());
    appHosts().insert(host.toLower());
}

void WebProtocolManager::resetForTesting()
{
    std::lock_guard lock(hostsMutex());
    appHosts().clear();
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
    if (host == QStringLiteral("javascript"))
        return scriptDecision(url);
    if (host == QStringLiteral("action")) {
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
    const Decision decision = decide(url);
    switch (decision.kind) {
    case Decision::Kind::load:
        return true;
    case Decision::Kind::evaluateScript:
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
                                         bool isMainFrame, const std::optional<QUrl>& initiator)
{
    if (url.isEmpty())
        return true;
    if (isAppLink(url) && !mayFollowAppLink(webView.url(), type, isMainFrame, initiator)) {
        LOG_WARNING(QStringLiteral("A page that is not the app's own asked for an app link; it was ignored."));
        return false;
    }
    return handle(url, &webView, [&webView](const QString& script) { webView.evaluateJavaScript(script); });
}

} // namespace player
