/*
 * Keeps the owning section screen's currentDataView and previousDataView in step with the inner
 * navigation stack. A push lets the base class push first and then moves current to previous and
 * records the new screen's data view. Pop and popToViewController work the other way round: they
 * set both fields from the stack while it still holds every screen, and only then let the base
 * class pop. The fields are left alone when the parent is not a DataViewSectionViewController or
 * the screen involved is not a data-view screen. log writes both ids at debug level.
 */
#include "Controllers/DataViews/DataViewNavigationController.h"

#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/DataViewViewController.h"
#include "Managers/TrackingManager.h"
#include "Platform/Foundation/Logger.h"

namespace player {

namespace {

std::shared_ptr<DataView> dataViewOf(const platform::ViewController* controller)
{
    // Gives null for a null controller and for any screen that is not a DataViewViewController.
    auto* screen = dynamic_cast<const DataViewViewController*>(controller);
    return screen ? screen->dataView : nullptr;
}

QString idOf(const std::shared_ptr<DataView>& dataView)
{
    // Yields "-" when either the data view or its id is absent, so each log line still has an id.
    return dataView && dataView->dataViewId ? *dataView->dataViewId : QStringLiteral("-");
}

} // namespace

DataViewSectionViewController* DataViewNavigationController::dataViewSectionController() const
{
    // Only a DataViewSectionViewController parent counts; any other parent, or none, gives null,
    // and then the push and pop hooks skip their bookkeeping.
    return dynamic_cast<DataViewSectionViewController*>(parent());
}

void DataViewNavigationController::pushViewController(const std::shared_ptr<platform::ViewController>& controller,
                                                      bool animated)
{
    // The base push runs first, so the stack holds the new screen even when the bookkeeping below
    // is skipped.
    platform::NavigationController::pushViewController(controller, animated);
    auto* screen = dynamic_cast<DataViewViewController*>(controller.get());
    auto* owner = dataViewSectionController();
    if (!screen || !owner)
        return;
    // For example, pushing C onto A, B makes B's data view previous and C's current.
    owner->previousDataView = owner->currentDataView;
    owner->currentDataView = screen->dataView;
    log();
    // Tracking fires only when the pushed data view has an id.
    if (screen->dataView && screen->dataView->dataViewId)
        TrackingManager::sharedInstance().autoTrack(Constants::Tracking::dataview, QStringLiteral("View Name"),
                                                    *screen->dataView->dataViewId);
}

std::shared_ptr<platform::ViewController> DataViewNavigationController::popViewController(bool animated)
{
    // Read before the base pop, so stack.back() is the leaving screen and stack[size-2] is the one
    // coming to the top.
    const auto& stack = viewControllers();
    auto* owner = dataViewSectionController();
    // Only when the screen coming to the top is a data-view screen. With stack A, B, C, current
    // becomes B's data view and previous A's. With only A, B, previous becomes null.
    if (owner && stack.size() > 1 && dynamic_cast<DataViewViewController*>(stack[stack.size() - 2].get())) {
        owner->currentDataView = dataViewOf(stack[stack.size() - 2].get());
        owner->previousDataView = stack.size() > 2 ? dataViewOf(stack[stack.size() - 3].get()) : nullptr;
        log();
    }
    return platform::NavigationController::popViewController(animated);
}

std::optional<std::vector<std::shared_ptr<platform::ViewController>>>
DataViewNavigationController::popToViewController(platform::ViewController* target, bool animated)
{
    auto* owner = dataViewSectionController();
    if (owner && dynamic_cast<DataViewViewController*>(target)) {
        const auto& stack = viewControllers();
        std::shared_ptr<DataView> below;
        // The screen just below the target gives the new previous. The loop starts at 1, so a root
        // target, or a target not in the stack, leaves previous null.
        for (size_t i = 1; i < stack.size(); ++i)
            if (stack[i].get() == target)
                below = dataViewOf(stack[i - 1].get());
        owner->currentDataView = dataViewOf(target);
        owner->previousDataView = below;
    }
    return platform::NavigationController::popToViewController(target, animated);
}

void DataViewNavigationController::log() const
{
    auto* owner = dataViewSectionController();
    LOG_DEBUG(QStringLiteral("Previous dataview: ") + idOf(owner ? owner->previousDataView : nullptr));
    LOG_DEBUG(QStringLiteral("Current dataview: ") + idOf(owner ? owner->currentDataView : nullptr));
}

} // namespace player
