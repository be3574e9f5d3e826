/*
 * Shows collection records as tiles in an augmented-reality view over the content area. loadView
 * checks that the AR view can work (or is running in a simulator), embeds an ARViewController as a
 * child, becomes its data source and places the annotations. addPlaces builds one annotation per
 * row with a usable location and records the result generation and row count it reflects.
 * placesChanged runs on notifications and on collection growth, and rebuilds only when either of
 * those values has moved. When the AR view is unavailable, the error is kept and shown as an alert
 * in viewDidAppear.
 */
#include "Controllers/DataViews/ARMapDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Generated/L10n.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "Views/Maps/ARMapAnnotation.h"

namespace player {

using platform::ConstraintMaker;

ARMapDataViewViewController::ARMapDataViewViewController(std::shared_ptr<DataView> dataView,
                                                         std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
{
}

ARMapDataViewViewController::~ARMapDataViewViewController()
{
    // loadView registers observers keyed by this, and removing them here stops callbacks into a
    // destroyed controller.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<ARMapDataView> ARMapDataViewViewController::arMapDataView() const
{
    return std::dynamic_pointer_cast<ARMapDataView>(dataView);
}

void ARMapDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    if (auto error = platform::ARViewController::checkAvailability()) {
        // In a simulator the availability error is ignored and the view is built anyway.
        if (!platform::ARViewController::isRunningInSimulator()) {
            unavailable_ = std::move(error);
            // arViewController stays null, so addPlaces returns at once from then on.
            return;
        }
    }

    arViewController = std::make_shared<platform::ARViewController>();
    addChild(arViewController);
    auto arView = arViewController->view();
    view()->addSubview(arView);
    // The AR view covers the same area as the content scroll view.
    arView->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(contentScrollView.get()); });
    arViewController->didMoveToParent(this);

    // The data source is handed over as a shared pointer from weak_from_this. If the controller is
    // not held by a shared_ptr, lock yields null and no data source is set.
    if (auto self = std::dynamic_pointer_cast<platform::ARDataSource>(weak_from_this().lock()))
        arViewController->setDataSource(self);
    arViewController->presenter().maxVerticalLevel = maxVerticalLevel;
    arViewController->uiOptions.closeButtonEnabled = false;
    addPlaces();

    auto& notifications = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {Constants::Notifications::collectionUpdated, Constants::Notifications::setAction})
        notifications.addObserver(this, name, platform::ObserverQueue::posting,
                                  [this](const platform::Notification&) { placesChanged(); });
    observeCollectionGrowth([this] { placesChanged(); });
}

void ARMapDataViewViewController::placesChanged()
{
    auto records = collection();
    // Suppose tiles were placed for generation 4 with 50 rows. A background read that brings the
    // count to 80, or a filter that gives generation 5, triggers a rebuild. A repeated
    // notification with neither change does nothing.
    if (records && (records->resultGeneration() != placedResult_ || records->count() != placedRows_))
        addPlaces();
}

void ARMapDataViewViewController::viewDidAppear(bool animated)
{
    DataViewViewController::viewDidAppear(animated);
    if (!unavailable_)
        return;
    // The error is taken out and reset before presenting, so the alert appears once per load.
    const platform::ARError error = std::move(*unavailable_);
    unavailable_.reset();
    const QVariant description = error.userInfo.value(QStringLiteral("description"));
    std::optional<QString> message;
    // Only a string description becomes the message; otherwise the alert shows its title alone.
    if (description.typeId() == QMetaType::QString)
        message = description.toString();
    auto alert = platform::AlertController::make(L10n::error(), message, platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
    present(alert, true);
}

void ARMapDataViewViewController::addPlaces()
{
    if (!arViewController)
        return;
    auto records = collection();
    auto ar = arMapDataView();
    if (!records || !ar || !ar->locationField)
        return;
    std::vector<std::shared_ptr<platform::ARAnnotation>> annotations;
    const int count = records->count();
    for (int index = 0; index < count; ++index) {
        const auto location = records->location(*ar->locationField, index);
        // Rows without a location are skipped, and so are rows whose location is exactly 0, 0.
        if (!location || (location->latitude == 0 && location->longitude == 0))
            continue;
        if (auto annotation = ARMapAnnotation::make(index, *location))
            annotations.push_back(std::move(annotation));
    }
    // If addPlaces returned early, placedRows_ stays at -1, which never matches a count, so every
    // later change retries.
    placedResult_ = records->resultGeneration();
    placedRows_ = count;
    arViewController->setAnnotations(std::move(annotations));
}

std::shared_ptr<platform::ARAnnotationView>
ARMapDataViewViewController::viewForAnnotation(platform::ARViewController&,
                                               const std::shared_ptr<platform::ARAnnotation>& annotation)
{
    auto tile = std::make_shared<platform::ARAnnotationView>();
    auto record = std::dynamic_pointer_cast<ARMapAnnotation>(annotation);
    auto ar = arMapDataView();
    // Each failure below still returns a tile, which is left empty.
    if (!record || !ar || !ar->mainContainer)
        return tile;
    // Works on a copy, so binding a row never changes the data view's shared template.
    auto copy = std::dynamic_pointer_cast<VerticalContainerElement>(ar->mainContainer->copy());
    if (!copy)
        return tile;
    const int row = int(record->index);
    copy->setAssociatedRowPosition(row);

    std::shared_ptr<ElementView> built;
    {
        // Field-bound elements read the cursor's record while they are built.
        std::optional<CollectionResource::ScopedSeek> onRow;
        // The seek lives only inside this block, so it covers building the view and nothing after
        // it.
        if (auto records = collection())
            onRow.emplace(records, row);
        built = ElementFactory::elementView(copy);
    }
    auto column = std::dynamic_pointer_cast<VerticalContainerElementView>(built);
    if (!column)
        return tile;

    // The tile is 90% opaque white with rounded corners, and the column sits 5 in from each edge.
    tile->setBackgroundColor(platform::Color::white(1, 0.9));
    tile->layer().setCornerRadius(5);
    tile->setClipsToBounds(true);
    tile->addSubview(column);
    column->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(tile.get()).inset(5); });
    return tile;
}

} // namespace player
