/*
 * Shows the section's collection as pins on a map, one per record with a position in the location
 * field, each pin holding its row and record key. loadView builds the map at screen size and
 * centres it; addPlaces adds pins, fits them and selects actualRowId's pin, and
 * viewDidLayoutSubviews refits until the screen appears. rebindPins runs on collection
 * notifications, growth and each appearance. When the result generation or row count differs from
 * pinnedResult_ and pinnedRows_, it moves, adds and drops pins by key. Selecting a pin seeks the
 * cursor to its row and adds a callout; deselecting removes it.
 */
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

#include <unordered_map>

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
    // mapView exists only after loadView, so a controller destroyed earlier has no delegate to
    // clear.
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
    // The map starts with the screen's size so that fitting in addPlaces has a frame;
    // viewDidLayoutSubviews fits again once layout gives it its real size.
    mapView = std::make_shared<platform::MapView>(platform::Rect(0, 0, screen.width(), screen.height()));
    view()->addSubview(mapView);
    mapView->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().bottom().right().equalTo(contentScrollView.get());
    });
    mapView->setDelegate(this);
    auto record = onlineMapDataView();
    if (record)
        mapView->setMapType(OnlineMapSectionViewController::mapTypeFor(record->mapType));
    // Without a map data view the map starts at 0, 0 with zoom level 12; the fit in addPlaces
    // replaces this centre only when pins could be placed.
    const MapCoordinate center{record ? double(record->lat0) : 0.0, record ? double(record->long0) : 0.0};
    MapZoom::setCenter(*mapView, center, record ? record->zoom : defaultZoomLevel, false);
    addPlaces();

    auto& notifications = platform::NotificationCenter::defaultCenter();
    // Showing the user location lets didUpdateUserLocation centre the map on each update.
    notifications.addObserver(this, Constants::Notifications::myLocationAction, platform::ObserverQueue::main,
                              [this](const platform::Notification&) { mapView->setShowsUserLocation(true); });
    // A filter, a write or a new query changes which record each row stands for.
    for (const QString& name : {Constants::Notifications::collectionUpdated, Constants::Notifications::setAction})
        notifications.addObserver(this, name, platform::ObserverQueue::posting,
                                  [this](const platform::Notification&) { rebindPins(); });
    // Rows read in the background raise the row count, which rebindPins notices even while the
    // result generation stays the same.
    observeCollectionGrowth([this] { rebindPins(); });
}

std::shared_ptr<MapAnnotation> OnlineMapDataViewViewController::makePin(const MapCoordinate& position, int row) const
{
    auto pin = std::make_shared<MapAnnotation>(position, std::nullopt, nullptr, nullptr);
    // index is the collection row, not the pin's place among the annotations: rows without a
    // position get no pin, so rows 0 and 2 may be the only pins.
    pin->index = row;
    if (auto records = collection())
        pin->recordKey = records->keyAt(row);
    return pin;
}

bool OnlineMapDataViewViewController::addPins()
{
    auto records = collection();
    auto record = onlineMapDataView();
    // Nothing is placed and pinnedResult_ stays 0 and pinnedRows_ -1, so rebindPins's own guards
    // decide what happens later.
    if (!records || !record || !record->locationField)
        return false;
    std::vector<std::shared_ptr<platform::Annotation>> pins;
    for (int i = 0; i < records->count(); ++i) {
        if (const auto position = mapPosition(records->location(*record->locationField, i)))
            pins.push_back(makePin(*position, i));
    }
    mapView->addAnnotations(pins);
    // Marks the result these pins stand for, so rebindPins does nothing until its generation or
    // row count changes.
    pinnedResult_ = records->resultGeneration();
    pinnedRows_ = records->count();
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
    // Example: a fit ending at an altitude of 1000 moves the camera to 1200, leaving a margin
    // around the outer pins.
    camera.altitude *= altitudeFactor;
    mapView->setCamera(camera, true);
    // Remembered so viewDidLayoutSubviews can tell whether the map's size changed since this fit.
    fittedSize_ = mapView->bounds().size;

    // actualRowId -1 selects nothing; otherwise the first pin whose row equals it is centred and
    // selected.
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
    // Refits only before the first appearance, only after a fit was made, and only when the size
    // differs from the fitted one; afterwards the user's pans and zooms stay.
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
    // From here on viewDidLayoutSubviews no longer refits and viewWillAppear matches the selection
    // to the cursor.
    appeared_ = true;
}

void OnlineMapDataViewViewController::viewWillAppear(bool animated)
{
    DataViewViewController::viewWillAppear(animated);
    // Written to from a screen above, which may have told nobody.
    rebindPins();
    // On the first appearance addPlaces has already selected actualRowId's pin; only on a return
    // is the selection matched to the cursor.
    if (appeared_)
        selectCurrentRecord();
}

void OnlineMapDataViewViewController::selectCurrentRecord()
{
    auto records = collection();
    if (!mapView || !records)
        return;
    // Back from a walk to other records above: the open callout is the
    // current record's, the one the bars act on, or there is none.
    const auto key = records->hasCurrentRecord() ? records->currentKey() : std::nullopt;
    std::shared_ptr<MapAnnotation> current;
    for (const auto& annotation : mapView->annotations()) {
        auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation);
        // Pins of the current key are candidates; when several share it, one whose row equals the
        // cursor position replaces an earlier match. Example: key 7 on rows 3 and 5 with the
        // cursor on 5 gives row 5's pin.
        if (key && pin && pin->recordKey == key && (!current || pin->index == records->currentPosition()))
            current = pin;
    }
    const auto selected = mapView->selectedAnnotations();
    // The right pin is already first among the selected: nothing changes, so its callout stays
    // open.
    if (current && !selected.empty() && selected.front() == current)
        return;
    for (const auto& annotation : selected)
        mapView->deselectAnnotation(annotation, false);
    // A pending reselection would otherwise take the selection away from the current record when
    // its row arrives.
    reselectKey_.reset();
    if (current)
        mapView->selectAnnotation(current, false);
}

void OnlineMapDataViewViewController::rebindPins()
{
    auto records = collection();
    auto record = onlineMapDataView();
    // rebinding_ turns away any call made while the pins are being rebound.
    if (!mapView || !records || !record || !record->locationField || rebinding_)
        return;
    // Same generation and same row count: the pins already match this result.
    if (records->resultGeneration() == pinnedResult_ && records->count() == pinnedRows_)
        return;
    pinnedResult_ = records->resultGeneration();
    pinnedRows_ = records->count();
    rebinding_ = true;

    std::unordered_map<qint64, std::shared_ptr<MapAnnotation>> byKey;
    std::vector<std::shared_ptr<platform::Annotation>> gone;
    for (const auto& annotation : mapView->annotations()) {
        auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation);
        // Only the first pin per key can be kept; pins without a key and later pins with a
        // repeated key are removed.
        if (pin && pin->recordKey && !byKey.contains(*pin->recordKey))
            byKey.emplace(*pin->recordKey, pin);
        else if (pin)
            gone.push_back(pin);
    }
    std::vector<std::shared_ptr<platform::Annotation>> added;
    for (int row = 0; row < records->count(); ++row) {
        const auto position = mapPosition(records->location(*record->locationField, row));
        if (!position)
            continue;
        const auto key = records->keyAt(row);
        // A row without a key always gets a new pin.
        const auto kept = key ? byKey.find(*key) : byKey.end();
        if (kept == byKey.end()) {
            added.push_back(makePin(*position, row));
            continue;
        }
        // A matched pin stays the same object, so a selected pin keeps its callout, but takes its
        // record's new row and position. Erasing it lets a second row with that key get its own
        // pin. Example: pins for key 10 on row 0 and key 20 on row 1, new rows keyed 20 and 30:
        // key 20's pin moves to row 0, key 30 gets a new pin on row 1, key 10's pin goes.
        kept->second->index = row;
        kept->second->setCoordinate(*position);
        byKey.erase(kept);
    }
    // Records no longer in the result, or not read yet.
    const auto selected = mapView->selectedAnnotations();
    for (auto& [key, pin] : byKey) {
        // A selected pin that leaves a result still being read may belong to a record not read
        // yet; its key is kept so the pin can be selected again on arrival.
        if (!records->isComplete() && !selected.empty() && selected.front() == pin)
            reselectKey_ = key;
        gone.push_back(pin);
    }
    mapView->removeAnnotations(gone);
    mapView->addAnnotations(added);
    mapView->setNeedsLayout();

    // The open callout now reads and acts on its record's new row.
    for (const auto& annotation : mapView->selectedAnnotations()) {
        auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation);
        auto view = pin ? mapView->viewFor(pin.get()) : nullptr;
        if (!view)
            continue;
        for (const auto& subview : view->subviews()) {
            auto callout = std::dynamic_pointer_cast<OnlineMapCalloutView>(subview);
            if (!callout || !callout->containerElement)
                continue;
            // Callouts are bound to a row, not to the cursor, so each learns its record's new row
            // and reloads.
            callout->containerElement->setAssociatedRowPosition(pin->index);
            if (callout->containerView)
                callout->containerView->reload();
        }
    }
    rebinding_ = false;

    if (reselectKey_) {
        for (const auto& annotation : added) {
            auto pin = std::static_pointer_cast<MapAnnotation>(annotation);
            // The remembered record arrived in this result: its new pin is selected and the key
            // forgotten.
            if (pin->recordKey == reselectKey_) {
                reselectKey_.reset();
                mapView->selectAnnotation(pin, false);
                break;
            }
        }
        // A complete result brings no more rows, so the wait for the record ends.
        if (records->isComplete())
            reselectKey_.reset();
    }
}

void OnlineMapDataViewViewController::didUpdateUserLocation(platform::MapView& map, platform::UserLocation& location)
{
    // The map follows the user only while their location is shown, which the my-location
    // notification turns on.
    if (map.showsUserLocation())
        map.setCenterCoordinate(location.coordinate(), true);
}

std::shared_ptr<platform::AnnotationView>
OnlineMapDataViewViewController::viewFor(platform::MapView& map, const std::shared_ptr<platform::Annotation>& annotation)
{
    // Only MapAnnotation pins get a pin view from this method; any other annotation gets null.
    if (!std::dynamic_pointer_cast<MapAnnotation>(annotation))
        return nullptr;
    auto view = map.dequeueReusableAnnotationView(pinReuseIdentifier);
    if (view) {
        view->setAnnotation(annotation);
        return view;
    }
    view = std::make_shared<OnlineMapPinAnnotationView>(annotation, pinReuseIdentifier);
    // The map's own callout stays off, since didSelect builds the callout from the template.
    view->setCanShowCallout(false);
    return view;
}

void OnlineMapDataViewViewController::didSelect(platform::MapView& map, platform::AnnotationView& view)
{
    auto pin = std::dynamic_pointer_cast<MapAnnotation>(view.annotation());
    auto record = onlineMapDataView();
    if (!pin || !record || !record->mainContainer)
        return;
    // Picking another pin ends a pending reselection, so a record arriving later does not take the
    // selection back.
    if (pin->recordKey != reselectKey_)
        reselectKey_.reset();
    // A fresh copy of the template per callout, so each callout's elements are bound to their own
    // row.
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
        // Example: a root view 375 wide gives a callout 337.5 wide.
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
