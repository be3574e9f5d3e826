/*
 * Shows a web section by combining the section screen with WebPageScreen. loadView lays out the
 * page and resolves the section's address. viewDidLoad then picks the remote page when online, or
 * else the archive's entry page under the data folder. Between viewWillAppear and
 * viewWillDisappear the screen is subscribed to the back action. handle spends that action on the
 * page's history before passing it on.
 */
#include "Controllers/WebSectionViewController.h"

#include "Managers/ActionManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/ZipResource.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Utils/ContainedPath.h"
#include "Utils/PlovantaPath.h"

#include <QDir>

namespace player {

WebSectionViewController::WebSectionViewController(std::shared_ptr<Section> section)
    : SectionViewController(std::move(section))
{
}

std::optional<QString> WebSectionViewController::archiveEntryPath(const QString& zipName)
{
    // Example: "Guide.ZIP" becomes "guide", and "a.b.zip" becomes "a.b"; a name with no dot is
    // kept whole, in lower case.
    QString folder = zipName.toLower();
    if (const qsizetype dot = folder.lastIndexOf(QLatin1Char('.')); dot >= 0)
        folder.truncate(dot);
    // The name comes from the app file: it may not lead out of the data folder.
    if (!isContainedName(folder))
        return std::nullopt;
    return containedPath(PlovantaPath::path(), folder + QStringLiteral("/index.html"));
}

void WebSectionViewController::loadView()
{
    SectionViewController::loadView();
    // The content scroll view is the page's frame; if it is null the page and bar are only added
    // to the root view.
    installPage(*view(), contentScrollView.get());
    if (auto web = webSection()) {
        // Resolved once: later screens of the section start from the resolved address.
        web->urlString = GlobalVariablesManager::replaceGlobalVariables(web->urlString, true);
        webView_->setAcceptsAllCookies(web->allowCookies);
    }
}

void WebSectionViewController::viewDidLoad()
{
    SectionViewController::viewDidLoad();
    auto web = webSection();
    if (!web)
        return;
    // Reachability is checked only here, once; with no valid address or no network the archive is
    // tried instead.
    if (const auto url = web->url(); url && platform::NetworkMonitor::shared().isReachable()) {
        loadAppPage(*url);
        return;
    }
    // A missing resource, or one that is not a ZipResource, leaves the page empty with nothing
    // logged.
    auto archive = std::dynamic_pointer_cast<ZipResource>(ResourceManager::sharedInstance().resource(web->resourceName));
    const auto zipName = archive ? archive->zipName() : std::nullopt;
    if (const auto entry = zipName ? archiveEntryPath(*zipName) : std::nullopt) {
        // The archive's page reads the bundle's data, and no other file.
        webView_->setReadableFolder(PlovantaPath::path());
        webView_->load(QUrl::fromLocalFile(*entry));
    }
    else if (zipName)
        LOG_ERROR(QStringLiteral("The web archive's name leads out of the data folder: ") + *zipName);
}

void WebSectionViewController::viewWillAppear(bool animated)
{
    SectionViewController::viewWillAppear(animated);
    // The subscription is paired with the unsubscribe in viewWillDisappear, so back reaches this
    // screen only while it is shown.
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::back});
}

void WebSectionViewController::viewWillDisappear(bool animated)
{
    SectionViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(this);
}

void WebSectionViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType == ActionType::back) {
        if (goBackInPage())
            return;
        // Nothing left to go back to here: the dispatcher leaves the section.
        ActionManager::sharedInstance().unsubscribe(this);
    }
    // Every other action, and a back with no page history left, goes to the section screen's own
    // handling.
    SectionViewController::handle(action);
}

} // namespace player
