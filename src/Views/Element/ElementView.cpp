/*
 * Implements the base element view and its container. The constructor paints the element's
 * background shading and, only for a runnable action, adds a single-tap recogniser whose ended
 * state calls handleTap. handleTap plays a light haptic and passes the action to handle. handle
 * moves the current collection onto the element's row before dispatching, and readOwnRecord does
 * the same around a read, restoring the cursor afterwards. Touch events dim the view and climb
 * through enclosing element views to the outermost one.
 */
#include "Views/Element/ElementView.h"

#include "Factories/ElementFactory.h"
#include "Factories/ShadingFactory.h"
#include "Managers/CollectionManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/UI/Haptics.h"
#include "Platform/UI/Table/TableViewCell.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ElementActionDispatch.h"

namespace player {

ElementView::ElementView()
{
    setBackgroundColor(std::nullopt);
}

ElementView::ElementView(std::shared_ptr<Element> element) : element_(std::move(element))
{
    if (!element_)
        return;
    ShadingFactory::shadingLayer(ShadingManager::sharedInstance().shading(element_->backgroundShading))
        .applyTo(layer());
    // A missing or noOperation action adds no recogniser.
    if (isRunnable(element_->action)) {
        // The recogniser belongs to this view, so it never outlives `this`.
        auto tap = std::make_shared<platform::TapGestureRecognizer>([this](platform::GestureRecognizer& g) {
            if (g.state() == platform::GestureRecognizerState::ended)
            handleTap();
        });
        tap->setNumberOfTapsRequired(1);
        addGestureRecognizer(tap);
    }
}

bool ElementView::isRunnable(const std::shared_ptr<Action>& action)
{
    return action && action->actionType != ActionType::noOperation;
}

void ElementView::handleTap()
{
    platform::ImpactFeedbackGenerator(platform::ImpactFeedbackGenerator::Style::light).impactOccurred();
    handle(element_ ? element_->action : nullptr);
}

void ElementView::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    // -1 means the element is bound to no list row, and then the collection cursor is left where
    // it is.
    const int row = element_ ? element_->associatedRowPosition() : -1;
    // The record of a row tapped goes with what its action opens.
    std::optional<CollectionResource::ChoiceHandOff> handOff;
    if (row != -1) {
        if (auto collection = CollectionManager::current()) {
            // The hand-off is created before the seek and lives until this method returns, which
            // is after dispatch.
            handOff.emplace(collection);
            collection->seek(row);
        }
    }
    if (action->actionType == ActionType::route || action->actionType == ActionType::share)
        action->sourceView = weak_from_this();
    dispatchElementAction(action);
}

void ElementView::readOwnRecord(const std::function<void()>& read) const
{
    const int row = element_ ? element_->associatedRowPosition() : -1;
    auto collection = row != -1 ? CollectionManager::current() : nullptr;
    if (!collection) {
        read();
        return;
    }
    // This object is held for the duration of read, and its destruction at the end of this scope
    // restores the cursor.
    CollectionResource::ScopedSeek onRow(collection, row);
    read();
}

std::shared_ptr<ElementView> ElementView::ownRecordChildView(const std::shared_ptr<Element>& child) const
{
    std::shared_ptr<ElementView> view;
    readOwnRecord([&] { view = ElementFactory::elementView(child); });
    return view;
}

void ElementView::rowContentResized() const
{
    // Walks up to the enclosing table cell; with none, the call does nothing.
    if (auto* cell = superviewOf<platform::TableViewCell>(*this))
        cell->invalidateRowHeight();
}

void ElementView::tellRowSight(platform::View& row, platform::TableViewCellSight sight)
{
    // Element views in the tree are told, while plain views are only walked through.
    if (auto* view = dynamic_cast<ElementView*>(&row))
        view->rowSightChanged(sight);
    // A copy: a view may change its own subviews as it hears.
    const auto children = row.subviews();
    for (const auto& child : children)
        tellRowSight(*child, sight);
}

int ElementView::fetchPriority(platform::TableViewCellSight sight)
{
    // In sight gets 0, and any other sight gets the lower -1.
    return sight == platform::TableViewCellSight::inSight ? 0 : -1;
}

void ElementView::everyRowContentResized() const
{
    if (auto* cell = superviewOf<platform::TableViewCell>(*this))
        cell->invalidateRowHeights();
}

void ElementView::touchesBegan(const platform::TouchSet& touches, platform::Event* event)
{
    // Only a view that would run an action dims, while ended and cancelled always restore full
    // alpha.
    if (element_ && isRunnable(element_->action))
        setAlpha(0.5);
    // The outermost element view passes the touch on, so that a table row hears of it.
    if (auto* parent = superviewOf<ElementView>(*this))
        parent->touchesBegan(touches, event);
    else
        View::touchesBegan(touches, event);
}

void ElementView::touchesEnded(const platform::TouchSet& touches, platform::Event* event)
{
    setAlpha(1.0);
    // The outermost element view passes the touch on, so that a table row hears of it.
    if (auto* parent = superviewOf<ElementView>(*this))
        parent->touchesEnded(touches, event);
    else
        View::touchesEnded(touches, event);
}

void ElementView::touchesCancelled(const platform::TouchSet& touches, platform::Event* event)
{
    setAlpha(1.0);
    // The outermost element view passes the touch on, so that a table row hears of it.
    if (auto* parent = superviewOf<ElementView>(*this))
        parent->touchesCancelled(touches, event);
    else
        View::touchesCancelled(touches, event);
}

// Takes no children itself: childViews_ stays empty until setChildViews fills it.
ContainerElementView::ContainerElementView(std::shared_ptr<Element> element) : ElementView(std::move(element)) {}

std::shared_ptr<ContainerElement> ContainerElementView::containerElement() const
{
    return std::dynamic_pointer_cast<ContainerElement>(element());
}

void ContainerElementView::reload()
{
    // Each child's reloadContent reloads it if it is a container, so the walk reaches every level.
    for (const auto& child : childViews_)
        child->reloadContent();
}

} // namespace player
