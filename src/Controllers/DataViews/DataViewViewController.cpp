/*
 * Builds one data-view screen and ties it to the section's collection. It stacks top bars, an
 * optional search box and bottom bars in two containers, with a clipped background and a scroll
 * area in the band between them. While the screen appears it subscribes to next and prev, and to
 * filter when search is shown, and may start a distance-order follower; when it disappears it
 * drops both. A single-record screen takes a hold on the collection when it appears and releases
 * it only after it has disappeared or been popped. showAwaitingRecord disables the bars and shows
 * a spinner while the collection is still loading and no record is shown.
 */
#include "Controllers/DataViews/DataViewViewController.h"

#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DistanceOrderFollower.h"
#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Window.h"
#include "Views/Bars/BarStack.h"

#include <QElapsedTimer>

namespace player {

using platform::ConstraintMaker;
using platform::LayoutPriority;
using platform::View;

namespace {


// Stacks the element's view below the container's last child.
View* stackBelow(View* container, const std::shared_ptr<Element>& element)
{
    // A null element, or one the factory gives no view for, adds nothing and returns null, so
    // callers skip it.
    auto elementView = element ? ElementFactory::elementView(element) : nullptr;
    if (!elementView)
        return nullptr;
    // Read before addSubview, because afterwards the last child would be the new view itself.
    View* previous = container->subviews().empty() ? nullptr : container->subviews().back().get();
    container->addSubview(elementView);
    elementView->makeConstraints([&](ConstraintMaker& make) {
        // Horizontal placement comes from the element. Vertically each view hangs from the
        // previous one's bottom, and the first from the container's top.
        placeAcross(make, container, *element);
        make.top().equalTo(previous ? previous->bottomAnchor() : container->topAnchor());
    });
    return elementView.get();
}

} // namespace

DataViewViewController::DataViewViewController(std::shared_ptr<DataView> dataView,
                                               std::shared_ptr<DataViewSection> section)
    : dataView(std::move(dataView))
    , dataViewSection(std::move(section))
{
}

DataViewViewController::~DataViewViewController() = default;

bool DataViewViewController::contentInMotion() const
{
    // viewIfLoaded avoids building the view just to ask. A screen that is unloaded or not in a
    // window counts as not in motion.
    const platform::View* root = viewIfLoaded();
    const auto* shownIn = root ? dynamic_cast<const platform::Window*>(root->window()) : nullptr;
    return shownIn && shownIn->hasTouchInProgress();
}

DataViewNavigationController* DataViewViewController::dataViewNavigationController() const
{
    return dynamic_cast<DataViewNavigationController*>(navigationController());
}

std::shared_ptr<CollectionResource> DataViewViewController::collection() const
{
    return dataViewSection ? dataViewSection->collection() : nullptr;
}

void DataViewViewController::observeCollectionGrowth(std::function<void()> grew)
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::collectionGrew, platform::ObserverQueue::posting,
        [this, grew = std::move(grew)](const platform::Notification& n) {
            // Reacts only to posts whose object is this screen's collection, which is looked up
            // again at each post.
            if (n.object && n.object == collection().get())
                grew();
        });
}

void DataViewViewController::showAwaitingRecord(bool showsRecord)
{
    auto c = collection();
    // Waiting means no record is shown while a result exists but is not complete. For example,
    // showsRecord false, a result present and isComplete false gives waiting.
    const bool waiting = !showsRecord && c && c->hasResult() && !c->isComplete();
    if (!isViewLoaded())
        return;
    // The bottom container and every view in barViews_ are disabled as a whole while waiting, and
    // enabled again afterwards.
    if (bottomBarsContainerView)
        bottomBarsContainerView->setUserInteractionEnabled(!waiting);
    for (View* bar : barViews_)
        bar->setUserInteractionEnabled(!waiting);
    if (!waiting) {
        if (recordSpinner_)
            recordSpinner_->stopAnimating();
        return;
    }
    // The spinner is built once, centred on the scroll area, and reused on later waits.
    if (!recordSpinner_) {
        recordSpinner_ = std::make_shared<platform::ActivityIndicator>(platform::ActivityIndicatorStyle::gray);
        view()->addSubview(recordSpinner_);
        recordSpinner_->makeConstraints(
            [&](ConstraintMaker& make) { make.center().equalTo(contentScrollView.get()); });
    }
    // Brought to the front on every wait, since views added after it could cover it.
    view()->bringSubviewToFront(recordSpinner_.get());
    recordSpinner_->startAnimating();
}

void DataViewViewController::loadView()
{
    QElapsedTimer elapsed;
    elapsed.start();
    platform::ViewController::loadView();
    View* root = view().get();

    // Both containers must exist before the add calls below fill and constrain them. addSearchBar
    // runs after addTopBars so that the search box stacks below the bars.
    topBarsContainerView = std::make_shared<View>();
    bottomBarsContainerView = std::make_shared<View>();
    addTopBars(root);
    addSearchBar(root);
    addBottomBars(root);

    backgroundView = std::make_shared<View>();
    backgroundView->setClipsToBounds(true);
    root->addSubview(backgroundView);
    // The background is clipped and fills the band between the two bar containers.
    backgroundView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(topBarsContainerView->bottomAnchor());
        make.left().right().equalTo(root);
        make.bottom().equalTo(bottomBarsContainerView->topAnchor());
    });

    contentScrollView = std::make_shared<platform::ScrollView>();
    root->addSubview(contentScrollView);
    contentScrollView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(topBarsContainerView->bottomAnchor());
        make.left().right().equalTo(root->safeAreaLayoutGuide());
        make.bottom().equalTo(bottomBarsContainerView->topAnchor());
        // The scroll area takes the same band with its width from the safe area. Its full-height
        // rule, at medium priority, yields to the edge constraints.
        make.height().equalTo(root).priority(LayoutPriority::medium);
    });
    // Zero inset and offset, with automatic adjustment off, so the bar constraints alone decide
    // where the content starts.
    contentScrollView->setContentInset({});
    contentScrollView->setContentOffset({});
    contentScrollView->setCanCancelContentTouches(true);
    setAutomaticallyAdjustsScrollViewInsets(false);

    // The bar containers are added before the background and scroll area, so they are brought back
    // to the front.
    root->bringSubviewToFront(topBarsContainerView.get());
    root->bringSubviewToFront(bottomBarsContainerView.get());

    const QString id = dataView && dataView->dataViewId ? *dataView->dataViewId : QStringLiteral("-");
    LOG_DEBUG(QStringLiteral("Load dataview ") + id + QStringLiteral(" takes ")
              + QString::number(double(elapsed.nsecsElapsed()) / 1e9, 'f', 6) + QStringLiteral(" seconds"));
}

void DataViewViewController::addTopBars(View* root)
{
    // Only bars that produced a view go into barViews_, which showAwaitingRecord enables and
    // disables; the search box is not among them.
    if (dataView)
        for (const auto& bar : dataView->topBars)
            if (View* barView = stackBelow(topBarsContainerView.get(), bar))
                barViews_.push_back(barView);
    root->addSubview(topBarsContainerView);
}

void DataViewViewController::addSearchBar(View* root)
{
    View* container = topBarsContainerView.get();
    if (dataView && dataView->searchBox) {
        stackBelow(container, dataView->searchBox);
        // A search box puts the collection in search mode as soon as the screen is built.
        if (auto c = collection())
            c->startSearchMode();
    }
    // The last child, bar or search box, sets the container's height. With no children the
    // container gets no bottom rule.
    View* last = container->subviews().empty() ? nullptr : container->subviews().back().get();
    container->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(root->topAnchor());
        make.left().right().equalTo(root);
        if (last)
            make.bottom().equalTo(last->bottomAnchor()).priority(LayoutPriority::defaultHigh);
    });
}

void DataViewViewController::addBottomBars(View* root)
{
    View* container = bottomBarsContainerView.get();
    // The view stackBars returns gives the container its top edge.
    View* previous = dataView ? stackBars(container, dataView->bottomBars, BarStackEdge::bottom) : nullptr;
    root->addSubview(bottomBarsContainerView);
    container->makeConstraints([&](ConstraintMaker& make) {
        make.bottom().equalTo(root->bottomAnchor());
        make.left().right().equalTo(root);
        if (previous)
            make.top().equalTo(previous->topAnchor()).priority(LayoutPriority::defaultHigh);
    });
}

void DataViewViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    auto self = std::dynamic_pointer_cast<Actionable>(shared_from_this());
    // Runs on every appearance; holdShownRecord does nothing while a hold already exists.
    holdShownRecord();
    std::vector<ActionType> kinds{ActionType::next, ActionType::prev};
    if (dataView && dataView->showSearch)
        kinds.push_back(ActionType::filter);
    ActionManager::sharedInstance().subscribe(self, kinds);
    // The follower is created once and restarted on each appearance. Its lambdas read the
    // collection and the touch state each time they are called.
    if (showsRecordOrder()) {
        if (!distanceOrder_)
            distanceOrder_ = std::make_unique<DistanceOrderFollower>([this] { return collection(); },
                                                                     [this] { return contentInMotion(); });
        distanceOrder_->start();
    }
}

void DataViewViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
    // The follower is only stopped and is kept for the next appearance.
    if (distanceOrder_)
        distanceOrder_->stop();
}

void DataViewViewController::holdShownRecord()
{
    // Only screens showing a single record take a hold, and only one at a time.
    if (auto c = collection(); c && showsOneRecord() && !recordHold_)
        recordHold_.emplace(c);
}

// Let go only once the screen that covers it has read the record it opens on.
void DataViewViewController::viewDidDisappear(bool animated)
{
    platform::ViewController::viewDidDisappear(animated);
    recordHold_.reset();
}

void DataViewViewController::willMoveToParent(platform::ViewController* parent)
{
    platform::ViewController::willMoveToParent(parent);
    // Popped: the screen beneath appears on a cursor it decides.
    if (!parent)
        recordHold_.reset();
}

void DataViewViewController::chooseShownRecord()
{
    // Chooses the current record only on a single-record screen.
    if (auto c = collection(); c && showsOneRecord())
        c->chooseCurrent();
}

void DataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    switch (action->actionType) {
    // next and prev move the collection's cursor and stop here.
    case ActionType::next:
        if (auto c = collection())
            c->moveToNext();
        return;
    case ActionType::prev:
        if (auto c = collection())
            c->moveToPrevious();
        return;
    case ActionType::filter:
        // The dispatcher already gave filter to every subscriber; handing it
        // back would bring it here again without end.
        return;
    default:
        // Any other action type goes back to the ActionManager to be dispatched.
        ActionManager::sharedInstance().handle(action);
    }
}

} // namespace player
