/*
 * Shows a web page whose address is a field of the collection's current record. loadCurrentRecord
 * stores that record's key in pageKey_ and turns the field into an address. followCurrentRecord
 * runs on growth, on collection updates and after a filter, and reloads only when the current key
 * differs from pageKey_. While the network is unreachable an address waits in waiting_, and the
 * previous record's pages leave the history once the next one has loaded. A back action walks the
 * page's history first and reaches the base handler only when that history is used up.
 */
#include "Controllers/DataViews/WebDataViewViewController.h"

#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QRegularExpression>

namespace player {

WebDataViewViewController::WebDataViewViewController(std::shared_ptr<DataView> dataView,
                                                     std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
{
}

WebDataViewViewController::~WebDataViewViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<WebDataView> WebDataViewViewController::webDataView() const
{
    return std::dynamic_pointer_cast<WebDataView>(dataView);
}

std::optional<QUrl> WebDataViewViewController::address(const QString& fieldText)
{
    const QString text = fieldText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression schemePrefix(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    QString candidate = text;
    if (const auto match = schemePrefix.match(text); match.hasMatch()) {
        const QString scheme = match.captured(1).toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
            return std::nullopt;
    } else {
        candidate = QStringLiteral("https://") + text;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void WebDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    installPage(*view(), contentScrollView.get());
    // The first row of a result read in the background is the current record;
    // a search that found nothing leaves none.
    observeCollectionGrowth([this] { followCurrentRecord(); });
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::collectionUpdated, platform::ObserverQueue::posting,
        [this](const platform::Notification&) { followCurrentRecord(); });
}

void WebDataViewViewController::followCurrentRecord()
{
    if (auto c = collection(); c && c->currentKey() != pageKey_)
        loadCurrentRecord();
    showAwaitingRecord(pageKey_.has_value());
}

void WebDataViewViewController::viewDidLoad()
{
    DataViewViewController::viewDidLoad();
    loadCurrentRecord();
    showAwaitingRecord(pageKey_.has_value());
}

void WebDataViewViewController::loadCurrentRecord()
{
    auto web = webDataView();
    auto c = collection();
    if (!web || !web->field || !c)
        return;
    // Taken before the address is checked, so a record without a page is not loaded again on every
    // notification.
    pageKey_ = c->currentKey();
    const auto text = c->string(*web->field);
    const auto url = text ? address(*text) : std::nullopt;
    if (!url) {
        // A record without a page shows none rather than the one before.
        if (loadedOnce_) {
            waiting_.reset();
            webView_->loadHtmlString(QString());
            forgetEarlierPages_ = true;
        }
        return;
    }
    // The first page has no earlier history to clear; each later one clears the pages of earlier
    // records once it has loaded.
    forgetEarlierPages_ = loadedOnce_;
    loadedOnce_ = true;
    loadWhenReachable(*url);
}

void WebDataViewViewController::webViewDidFinishLoad(platform::WebView& view)
{
    WebPageScreen::webViewDidFinishLoad(view);
    if (forgetEarlierPages_) {
        forgetEarlierPages_ = false;
        // Cleared only after the new page finished, so going back from it cannot reach an earlier
        // record's pages.
        webView_->clearHistory();
    }
}

void WebDataViewViewController::loadWhenReachable(const QUrl& url)
{
    auto& network = platform::NetworkMonitor::shared();
    if (network.isReachable()) {
        // An address still waiting from an earlier offline load is dropped, so a later
        // reachability change cannot replace this page.
        waiting_.reset();
        loadAppPage(url);
        return;
    }
    waiting_ = url;
    // The previous observer goes first, so one block waits at a time and it loads only the latest
    // address.
    platform::NotificationCenter::defaultCenter().removeObserver(
        this, platform::NetworkMonitor::reachabilityChangedNotification);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::NetworkMonitor::reachabilityChangedNotification, platform::ObserverQueue::main,
        [this](const platform::Notification&) {
            // A reachability change that still leaves the network down keeps the block waiting.
            if (!waiting_ || !platform::NetworkMonitor::shared().isReachable())
                return;
            const QUrl next = *waiting_;
            waiting_.reset();
            platform::NotificationCenter::defaultCenter().removeObserver(
                this, platform::NetworkMonitor::reachabilityChangedNotification);
            loadAppPage(next);
        });
}

void WebDataViewViewController::viewWillAppear(bool animated)
{
    DataViewViewController::viewWillAppear(animated);
    // The back action reaches this screen only while it shows; viewWillDisappear unsubscribes it.
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::back});
    // The cursor may have moved while a screen above was shown.
    if (auto c = collection(); c && c->currentKey() != pageKey_)
        loadCurrentRecord();
}

void WebDataViewViewController::viewWillDisappear(bool animated)
{
    DataViewViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

void WebDataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType == ActionType::back) {
        // True means the page went one step back, and the action ends here.
        if (goBackInPage())
            return;
        // The page's history is walked: the section screen pops this one.
        ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
    }
    DataViewViewController::handle(action);
    // After the base handler has had the action, the current record may be another one, whose page
    // is then loaded.
    if (action->actionType == ActionType::next || action->actionType == ActionType::prev)
        loadCurrentRecord();
    if (action->actionType == ActionType::filter)
        // Once the search box, which may take the action after this screen, has searched.
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<WebDataViewViewController>(weak.lock()))
                self->followCurrentRecord();
        });
}

} // namespace player
