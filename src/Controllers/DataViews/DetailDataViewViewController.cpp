/*
 * Builds the detail screen's content from the detail's main container template inside the frame's
 * scroll view. It redraws that content, along with every bar in the top and bottom bar containers,
 * when the collection's current key differs from the key it last showed. The key is kept in
 * shownKey_, set at load and on each reload. Arriving background rows, the collection-updated
 * notification, reappearing and a finished filter all go through reloadIfMoved, which compares
 * keys; any other handled action reloads at once.
 */
#include "Controllers/DataViews/DetailDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

namespace {

// Calls reload on each direct subview that is a BarElementView and skips the rest; a null
// container does nothing.
void reloadBars(const std::shared_ptr<platform::View>& container)
{
    if (!container)
        return;
    for (const auto& subview : container->subviews())
        if (auto* bar = dynamic_cast<BarElementView*>(subview.get()))
            bar->reload();
}

} // namespace

DetailDataViewViewController::~DetailDataViewViewController()
{
    // The observers added in loadView capture this, so they are removed before the object goes.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<DetailDataView> DetailDataViewViewController::detailDataView() const
{
    return std::dynamic_pointer_cast<DetailDataView>(dataView);
}

void DetailDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    auto c = collection();
    // Records the key the content is built for, so reloadIfMoved redraws only after the cursor
    // leaves it.
    shownKey_ = c ? c->currentKey() : std::nullopt;
    // A search that found nothing leaves no record to show.
    observeCollectionGrowth([this] { reloadIfMoved(); });
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::collectionUpdated, platform::ObserverQueue::posting,
        [this](const platform::Notification&) { reloadIfMoved(); });
    auto detail = detailDataView();
    // A missing detail or main container, or an element view that is not a
    // VerticalContainerElementView, leaves mainContainerView null. The screen then shows only its
    // frame, and reload skips the content.
    mainContainerView = std::dynamic_pointer_cast<VerticalContainerElementView>(
        detail && detail->mainContainer ? ElementFactory::elementView(detail->mainContainer) : nullptr);
    if (!mainContainerView)
        return;
    contentScrollView->addSubview(mainContainerView);
    platform::View* root = view().get();
    mainContainerView->makeConstraints([&](platform::ConstraintMaker& make) {
        // The record scrolls vertically only: its width is the screen's.
        make.leading().trailing().top().bottom().equalToSuperview();
        make.width().equalTo(root->safeAreaLayoutGuide()->widthAnchor());
    });
}

void DetailDataViewViewController::viewWillAppear(bool animated)
{
    DataViewViewController::viewWillAppear(animated);
    reloadIfMoved();
}

void DetailDataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    DataViewViewController::handle(action);
    // Every action redraws, since next and prev in the base handle may have moved the cursor.
    reload();
    if (action && action->actionType == ActionType::filter)
        // Once the search box, which may take the action after this screen, has searched.
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            // The weak pointer lets a screen released before the block runs be skipped.
            if (auto self = std::static_pointer_cast<DetailDataViewViewController>(weak.lock()))
                self->reloadIfMoved();
        });
}

void DetailDataViewViewController::reloadIfMoved()
{
    auto c = collection();
    // A null collection never reloads; when neither side has a key, both are nullopt and nothing
    // reloads.
    if (c && c->currentKey() != shownKey_)
        reload();
}

void DetailDataViewViewController::reload()
{
    auto c = collection();
    // Becomes the key later reloadIfMoved calls compare against.
    shownKey_ = c ? c->currentKey() : std::nullopt;
    if (mainContainerView)
        mainContainerView->reload();
    reloadBars(topBarsContainerView);
    reloadBars(bottomBarsContainerView);
}

} // namespace player
