#include "Controllers/DataViews/OnlineMapDataViewViewController.h"

#include "Constants/Constants.h"
#include "Controllers/OnlineMapSectionViewController.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/MapZoom.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "Views/Maps/OnlineMapPinAnnotationView.h"

namespace player {

using platform::ConstraintMaker;

OnlineMapDataViewViewController::OnlineMapDataViewViewController(std::shared_ptr<DataView> dataView,
                                                                 std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
{
}

OnlineMapDataViewViewController::~OnlineMapDataViewViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (mapView)
        mapView->setDelegate(nullptr);
}

std::shared_ptr<OnlineMapDataView> OnlineMapDataViewViewController::onlineMapDataView() const
{
    return std::dynamic_pointer_cast<OnlineMapDataView>(dataView);
}

void OnlineMapDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    const QSizeF screen = platform::Screen::main().bounds();
    mapView = std::make_shared<platform::MapView>(platform::Rect(0, 0, screen.width(), screen.height()));
    view()->addSubview(mapView);
    mapView->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().bottom().right().equalTo(contentScrollView.get());
    });
    mapView->setDelegate(this);
    auto record = onlineMapDataView();
    if (record)
        mapView->setMapType(OnlineMapSectionViewController::mapTypeFor(record->mapType));
    const MapCoordinate center{record ? double(record->lat0) : 0.0, record ? double(record->long0) : 0.0};
    MapZoom::setCenter(*mapView, center, record ? record->zoom : defaultZoomLevel, false);
    addPlaces();

    auto& notifications = platform::NotificationCenter::defaultCenter();
    notifications.addObserver(this, Constants::Notifications::myLocationAction, platform::ObserverQueue::main,
                              [this](const platform::Notification&) { mapView->setShowsUserLocation(true); });
    // A filter or a new query changes which record each position stands for.
    notifications.addObserver(this, Constants::Notifications::collectionUpdated, platform::ObserverQueue::posting,
                              [this](const platform::Notification&) { rebuildPins(); });
    observeCollectionGrowth([this] { rebuildPins(); });
}

bool OnlineMapDataViewViewController::addPins()
{
    auto records = collection();
    auto record = onlineMapDataView();
    if (!records || !record || !record->locationField)
        return false;
    std::vector<std::shared_ptr<platform::Annotation>> pins;
    for (int i = 0; i < records->count(); ++i) {
        const auto position = mapPosition(records->location(*record->locationField, i));
        if (!position)
            continue;
        auto pin = std::make_shared<MapAnnotation>(*position, std::nullopt, nullptr, nullptr);
        pin->index = i;
        pins.push_back(pin);
    }
    mapView->addAnnotations(pins);
    return true;
}

void OnlineMapDataViewViewController::addPlaces()
{
    if (!mapView || !addPins())
        return;
    fitAndSelect();
}

void OnlineMapDataViewViewController::fitAndSelect()
{
    mapView->showAnnotations(mapView->annotations(), true);
    platform::MapCamera camera = mapView->camera();
    camera.altitude *= altitudeFactor;
    mapView->setCamera(camera, true);
    fittedSize_ = mapView->bounds().size;

    if (!dataView || dataView->actualRowId == -1)
        return;
    for (const auto& annotation : mapView->annotations()) {
        auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation);
        if (!pin || pin->index != dataView->actualRowId)
            continue;
        mapView->setCenterCoordinate(pin->coordinate(), true);
        mapView->selectAnnotation(pin, true);
        return;
    }
}

void OnlineMapDataViewViewController::viewDidLayoutSubviews()
{
    DataViewViewController::viewDidLayoutSubviews();
    if (appeared_ || !mapView || fittedSize_.isEmpty() || mapView->bounds().size == fittedSize_)
        return;
    // Fitted while the map still had the screen's size: again for the size it has now.
    auto selected = mapView->selectedAnnotations();
    mapView->showAnnotations(mapView->annotations(), true);
    platform::MapCamera camera = mapView->camera();
    camera.altitude *= altitudeFactor;
    mapView->setCamera(camera, true);
    if (!selected.empty())
        mapView->setCenterCoordinate(selected.front()->coordinate(), true);
    fittedSize_ = mapView->bounds().size;
}

void OnlineMapDataViewViewController::viewDidAppear(bool animated)
{
    DataViewViewController::viewDidAppear(animated);
    appeared_ = true;
}

void OnlineMapDataViewViewController::rebuildPins()
{
    if (!mapView)
        return;
    std::vector<std::shared_ptr<platform::Annotation>> old;
    for (const auto& annotation : mapView->annotations())
        if (std::dynamic_pointer_cast<MapAnnotation>(annotation))
            old.push_back(annotation);
    mapView->removeAnnotations(old);
    addPins();
}

void OnlineMapDataViewViewController::didUpdateUserLocation(platform::MapView& map, platform::UserLocation& location)
{
    if (map.showsUserLocation())
        map.setCenterCoordinate(location.coordinate(), true);
}

std::shared_ptr<platform::AnnotationView>
OnlineMapDataViewViewController::viewFor(platform::MapView& map, const std::shared_ptr<platform::Annotation>& annotation)
{
    if (!std::dynamic_pointer_cast<MapAnnotation>(annotation))
        return nullptr;
    auto view = map.dequeueReusableAnnotationView(pinReuseIdentifier);
    if (view) {
        view->setAnnotation(annotation);
        return view;
    }
    view = std::make_shared<OnlineMapPinAnnotationView>(annotation, pinReuseIdentifier);
    view->setCanShowCallout(false);
    return view;
}

void OnlineMapDataViewViewController::didSelect(platform::MapView& map, platform::AnnotationView& view)
{
    auto pin = std::dynamic_pointer_cast<MapAnnotation>(view.annotation());
    auto record = onlineMapDataView();
    if (!pin || !record || !record->mainContainer)
        return;
    auto copy = std::dynamic_pointer_cast<VerticalContainerElement>(record->mainContainer->copy());
    if (!copy)
        return;
    map.setCenterCoordinate(pin->coordinate(), true);
    if (auto records = collection())
        records->seek(pin->index);
    // The callout reads and acts on its pin's record, wherever the cursor goes later.
    copy->setAssociatedRowPosition(int(pin->index));
    auto callout = std::make_shared<OnlineMapCalloutView>(copy);
    view.addSubview(callout);
    platform::View* root = this->view().get();
    // Over the pin's head, which is the middle of our pin.
    callout->makeConstraints([&](ConstraintMaker& make) {
        make.bottom().equalTo(view.topAnchor());
        // The map may slide it to keep it in view.
        make.centerX().equalTo(view.centerXAnchor()).priority(platform::LayoutPriority::defaultHigh);
        make.width().equalTo(root->widthAnchor()).multipliedBy(calloutWidthFactor);
    });
}

void OnlineMapDataViewViewController::didDeselect(platform::MapView&, platform::AnnotationView& view)
{
    if (!dynamic_cast<OnlineMapPinAnnotationView*>(&view))
        return;
    // Only the callout goes; whatever else the pin holds stays.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews)
        if (std::dynamic_pointer_cast<OnlineMapCalloutView>(subview))
            subview->removeFromSuperview();
}

} // namespace player
