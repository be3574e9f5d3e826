/*
 * Hosts a section's collection behind an inner DataViewNavigationController whose root is the
 * start data view, and coordinates screens that share one collection. A process-wide list names,
 * for each collection, the screen whose search and cart currently narrow it. When another screen
 * takes the collection over, the former holder saves that narrowing and the chosen key, and
 * restores them in viewWillAppear after a pop. loadView claims the collection with an empty
 * narrowing, runs the section's query, places the cursor and embeds the stack. Back actions pop
 * inner screens down to the start data view, then fall through to the base section handling.
 */
#include "Controllers/DataViews/DataViewSectionViewController.h"

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewViewController.h"
#include "Factories/DataViewFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace player {

namespace {

// Which screen's search and cart each collection is narrowed by now.
std::vector<std::pair<std::weak_ptr<CollectionResource>, std::weak_ptr<DataViewSectionViewController>>>&
narrowingHolders()
{
    // A function-local static, so one list is shared by every section screen.
    static std::vector<std::pair<std::weak_ptr<CollectionResource>, std::weak_ptr<DataViewSectionViewController>>>
        holders;
    // Each access first drops entries whose collection or screen has been destroyed, so a lookup
    // only finds live pairs.
    std::erase_if(holders, [](const auto& h) { return h.first.expired() || h.second.expired(); });
    return holders;
}

} // namespace

DataViewSectionViewController::DataViewSectionViewController(std::shared_ptr<Section> section)
    : SectionViewController(std::move(section))
{
}

std::shared_ptr<DataViewSection> DataViewSectionViewController::dataViewSection() const
{
    return std::dynamic_pointer_cast<DataViewSection>(section);
}

CollectionFilterList DataViewSectionViewController::queryFilters() const
{
    auto s = dataViewSection();
    // An empty filter list when there is no data-view section.
    return s ? s->filters : CollectionFilterList{};
}

void DataViewSectionViewController::bringCollectionToSectionQuery(bool prepareIfNeeded)
{
    auto s = dataViewSection();
    auto collection = s ? s->collection() : nullptr;
    if (!collection)
        return;
    // prepare is used only when asked and the collection is not yet prepared; otherwise update
    // re-runs the query with the same filters and order.
    if (prepareIfNeeded && !collection->isPrepared())
        collection->prepare(queryFilters(), s->orderField, s->orderType);
    else
        collection->update(queryFilters(), s->orderField, s->orderType);
}

void DataViewSectionViewController::holdNarrowing(const std::shared_ptr<CollectionResource>& collection,
                                                  CollectionResource::Narrowing mine)
{
    // Empty while the screen is not owned by a shared_ptr. The narrowing is then applied without
    // being registered, so no other screen can later save it.
    auto self = std::dynamic_pointer_cast<DataViewSectionViewController>(weak_from_this().lock());
    if (!self) {
        collection->setNarrowing(std::move(mine));
        return;
    }
    auto& holders = narrowingHolders();
    // There is at most one entry per collection, because entries are only added when this lookup
    // finds none.
    auto it = std::find_if(holders.begin(), holders.end(),
                           [&](const auto& h) { return h.first.lock() == collection; });
    if (it == holders.end()) {
        holders.emplace_back(collection, self);
    } else {
        // A screen built or shown over the same collection before the one it
        // covers has gone: that one keeps what it was narrowed by, and the
        // record it showed, before this one moves the cursor.
        if (auto other = it->second.lock(); other && other != self) {
            other->narrowing_ = collection->narrowing();
            other->leftOn_ = collection->chosenKey();
        }
        // The entry now names this screen. holdsNarrowing turns false for the other screen, so its
        // viewWillDisappear cannot overwrite what was just saved for it.
        it->second = self;
    }
    // Applied only after the other screen has saved its state; in the reverse order it would save
    // this screen's narrowing instead of its own.
    collection->setNarrowing(std::move(mine));
}

bool DataViewSectionViewController::holdsNarrowing(const std::shared_ptr<CollectionResource>& collection) const
{
    for (const auto& [held, holder] : narrowingHolders())
        if (held.lock() == collection)
            return holder.lock().get() == this;
    // A collection nobody registered counts as held, so viewWillDisappear still saves its
    // narrowing.
    return true;
}

void DataViewSectionViewController::loadView()
{
    SectionViewController::loadView();
    auto s = dataViewSection();
    // A screen built anew lists the section's own result.
    if (auto collection = s ? s->collection() : nullptr)
        holdNarrowing(collection, {});
    // Passing true lets the first build prepare the collection; the rerun in viewWillAppear only
    // updates it.
    bringCollectionToSectionQuery(true);
    if (auto collection = s ? s->collection() : nullptr) {
        // A record chosen on another screen is not this one's: it opens on
        // the first of its result. The record whose tap or open opened this
        // screen stays.
        if (!collection->takeChoice())
            collection->goToStart();
    }
    CollectionManager::setCurrent(s ? s->collection() : nullptr);
    // The root screen's data view becomes current; previousDataView is left as it is.
    currentDataView = s ? s->startDataView : nullptr;

    auto start = DataViewFactory::dataViewViewController(currentDataView, s);
    // With no screen for the start data view there is no inner stack; push then stops after
    // subscribing, and goBack returns false.
    if (!start)
        return;
    dataViewNavigationController = std::make_shared<DataViewNavigationController>(start);
    // The inner navigation bar is hidden, so the section's own top bars and banner frame the
    // stack.
    dataViewNavigationController->setNavigationBarHidden(true, false);
    addChild(dataViewNavigationController);
    platform::View* root = view().get();
    auto inner = dataViewNavigationController->view();
    root->addSubview(inner);
    // Placed between the top bars and the banner, with its width from the safe area. The
    // full-height rule has only medium priority, so the pinned edges win.
    inner->makeConstraints([&](platform::ConstraintMaker& make) {
        make.top().equalTo(topBarsContainerView->bottomAnchor());
        make.left().right().equalTo(root->safeAreaLayoutGuide());
        make.bottom().equalTo(bannerContainerView->topAnchor());
        make.height().equalTo(root).priority(platform::LayoutPriority::medium);
    });
    dataViewNavigationController->didMoveToParent(this);
}

void DataViewSectionViewController::viewWillAppear(bool animated)
{
    SectionViewController::viewWillAppear(animated);
    auto s = dataViewSection();
    CollectionManager::setCurrent(s ? s->collection() : nullptr);
    // Only on a return by pop; a first appearance has just run loadView's query.
    if (isComingFromPopViewController) {
        if (auto collection = s ? s->collection() : nullptr) {
            // Takes the collection back with the narrowing saved when another screen took it over,
            // or at this screen's viewWillDisappear.
            holdNarrowing(collection, narrowing_);
            // A write elsewhere may have left the record it chose out of the
            // result; a screen with no choice opens on what is first now.
            auto* top = dataViewNavigationController ? dataViewNavigationController->topViewController() : nullptr;
            // Only when leftOn_ holds a real key rather than a saved "no choice" does the top
            // screen hold its record before the cursor moves.
            if (auto* shown = dynamic_cast<DataViewViewController*>(top); shown && leftOn_ && *leftOn_)
                shown->holdShownRecord();
            // Before its screens read the cursor, and before the query runs
            // again, so that a new result keeps the record too.
            if (leftOn_)
                collection->returnTo(*std::exchange(leftOn_, std::nullopt));
        }
        bringCollectionToSectionQuery(false);
    }
    // Back actions are routed here while the stack sits above its start view; viewWillDisappear
    // drops the subscription, and this renews it.
    if (currentDataView != (s ? s->startDataView : nullptr))
        subscribeToBack();
}

void DataViewSectionViewController::viewWillDisappear(bool animated)
{
    SectionViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
    auto s = dataViewSection();
    // Only the current holder saves its narrowing; a screen whose collection was taken over keeps
    // what holdNarrowing saved for it.
    if (auto collection = s ? s->collection() : nullptr; collection && holdsNarrowing(collection))
        narrowing_ = collection->narrowing();
}

void DataViewSectionViewController::subscribeToBack()
{
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::back});
}

void DataViewSectionViewController::push(const std::optional<QString>& dataViewId)
{
    auto s = dataViewSection();
    auto dataView = s ? s->dataView(dataViewId) : nullptr;
    // An unknown id does nothing, not even the back subscription.
    if (!dataView)
        return;
    auto collection = s->collection();
    // The new data view gets the collection's current position, or -1 when there is no collection.
    dataView->actualRowId = collection ? collection->currentPosition() : -1;
    subscribeToBack();
    if (!dataViewNavigationController)
        return;
    // A data view already in the stack is returned to instead of being pushed twice; for example,
    // with A, B, C and a push of A's id, the stack pops to A.
    for (const auto& controller : dataViewNavigationController->viewControllers()) {
        auto* screen = dynamic_cast<DataViewViewController*>(controller.get());
        if (screen && screen->dataView && screen->dataView->dataViewId == dataView->dataViewId) {
            dataViewNavigationController->popToViewController(screen, false);
            return;
        }
    }
    if (auto screen = DataViewFactory::dataViewViewController(dataView, s))
        dataViewNavigationController->pushViewController(screen, false);
}

void DataViewSectionViewController::chooseShownRecord()
{
    auto* top = dataViewNavigationController ? dataViewNavigationController->topViewController() : nullptr;
    if (auto* screen = dynamic_cast<DataViewViewController*>(top))
        screen->chooseShownRecord();
}

bool DataViewSectionViewController::goBack()
{
    auto s = dataViewSection();
    // The start view is the floor; false tells handle to fall back to section-level back handling.
    if (currentDataView == (s ? s->startDataView : nullptr) || !dataViewNavigationController)
        return false;
    // Goes through DataViewNavigationController, which moves current and previous.
    dataViewNavigationController->popViewController(false);
    return true;
}

void DataViewSectionViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType == ActionType::back) {
        if (goBack())
            return;
        // At the start view the subscription is dropped, and the action then goes to the base
        // section handling.
        ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
    }
    SectionViewController::handle(action);
}

} // namespace player
