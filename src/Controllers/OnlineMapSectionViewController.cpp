/*
 * Shows an online map section on a platform map view that covers the scroll view's area, with the
 * controller as the map's delegate. loadView prepares the collections the places read, sets the
 * map type, centre and zoom, then adds place pins, route lines and route step markers. routeOf_
 * remembers which route each line came from, so rendererFor can colour it. Selecting a pin that
 * has an action moves one shared tap recognizer onto that pin's view. A myLocationAction
 * notification turns on user location, and location updates then recentre the map.
 */
#include "Controllers/OnlineMapSectionViewController.h"

#include "Constants/Constants.h"
#include "Managers/SectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/MapAnnotation.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Utils/MapZoom.h"

#include <algorithm>

namespace player {

using platform::ConstraintMaker;

OnlineMapSectionViewController::OnlineMapSectionViewController(std::shared_ptr<Section> section)
    : SectionViewController(std::move(section))
{
}

OnlineMapSectionViewController::~OnlineMapSectionViewController()
{
    // Unregistering here keeps notifications and delegate calls from reaching the controller after
    // it is destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (mapView)
        mapView->setDelegate(nullptr);
}

std::shared_ptr<OnlineMapSection> OnlineMapSectionViewController::onlineMapSection() const
{
    return std::dynamic_pointer_cast<OnlineMapSection>(section);
}

platform::MapType OnlineMapSectionViewController::mapTypeFor(MapType type)
{
    // The platform map has no terrain or earth style, so both show as satellite. The trailing
    // return covers values outside the enum.
    switch (type) {
    case MapType::roadmap: return platform::MapType::standard;
    case MapType::hybrid: return platform::MapType::hybrid;
    case MapType::satellite:
    case MapType::terrain:
    case MapType::earth: return platform::MapType::satellite;
    }
    return platform::MapType::standard;
}

void OnlineMapSectionViewController::loadView()
{
    SectionViewController::loadView();
    auto record = onlineMapSection();
    if (record) {
        // Each block's places read their own collection.
        std::vector<std::shared_ptr<CollectionResource>> prepared;
        // A collection shared by several places is prepared only once; the vector records those
        // already done.
        auto prepare = [&](const std::shared_ptr<CollectionResource>& c) {
            if (c && std::find(prepared.begin(), prepared.end(), c) == prepared.end()) {
                c->prepare();
                prepared.push_back(c);
            }
        };
        prepare(record->collection());
        for (const auto& place : record->places)
            if (place)
                prepare(place->collection());
    }

    const QSizeF screen = platform::Screen::main().bounds();
    mapView = std::make_shared<platform::MapView>(platform::Rect(0, 0, screen.width(), screen.height()));
    view()->addSubview(mapView);
    // The map sits over the scroll view as a sibling with matching edges; it is not scrolled
    // content.
    mapView->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().bottom().right().equalTo(contentScrollView.get());
    });
    mapView->setDelegate(this);
    if (record)
        mapView->setMapType(mapTypeFor(record->mapType));
    // Without a section, the map centres on (0, 0) at the default zoom, without animation.
    const MapCoordinate center{record ? double(record->lat0) : 0.0, record ? double(record->long0) : 0.0};
    MapZoom::setCenter(*mapView, center, record ? record->zoom : defaultZoomLevel, false);
    drawPlaces();
    drawRoutes();

    // Delivery on the main queue lets the handler touch mapView directly.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::myLocationAction, platform::ObserverQueue::main,
        [this](const platform::Notification&) { mapView->setShowsUserLocation(true); });
}

void OnlineMapSectionViewController::viewDidAppear(bool animated)
{
    SectionViewController::viewDidAppear(animated);
    auto record = onlineMapSection();
    auto previous = SectionManager::sharedInstance().previousSection();
    if (!record || !previous || !mapView)
        return;
    // On return from another section, the map recentres, animated, on the first place whose caller
    // is that section and whose second caller parameter is -1. The initial centre stays when no
    // place matches or its position cannot be resolved.
    for (const auto& place : record->places) {
        if (!place || place->callerType != CallerType::section || int64_t(place->callerP1) != int64_t(previous->sectionId)
            || place->callerP2 != -1)
            continue;
        auto collection = place->collection();
        auto position = collection ? mapPosition(place->location(*collection)) : std::nullopt;
        if (!position)
            continue;
        mapView->setCenterCoordinate(*position, true);
        return;
    }
}

void OnlineMapSectionViewController::drawPlaces()
{
    auto record = onlineMapSection();
    if (!record || !mapView)
        return;
    // Places without a collection, or whose annotation comes back empty, add no pin. The pins are
    // added as one batch.
    std::vector<std::shared_ptr<platform::Annotation>> pins;
    for (const auto& place : record->places) {
        auto collection = place ? place->collection() : nullptr;
        if (!collection)
            continue;
        if (auto pin = place->annotation(*collection))
            pins.push_back(pin);
    }
    mapView->addAnnotations(pins);
}

void OnlineMapSectionViewController::drawRoutes()
{
    auto record = onlineMapSection();
    if (!record || !mapView)
        return;
    std::vector<std::shared_ptr<platform::Overlay>> lines;
    std::vector<std::shared_ptr<platform::Annotation>> markers;
    for (const auto& route : record->routes) {
        if (!route)
            continue;
        if (auto line = route->overlay()) {
            // Keyed by the overlay's address, which rendererFor looks up when the map asks how to
            // draw the line.
            routeOf_[line.get()] = route;
            lines.push_back(line);
        }
        for (auto& marker : route->annotations())
            markers.push_back(std::move(marker));
    }
    mapView->addOverlays(lines);
    mapView->addAnnotations(markers);
}

void OnlineMapSectionViewController::didUpdateUserLocation(platform::MapView& map, platform::UserLocation& location)
{
    // Follows the user only while location display is on; the notification handler in loadView
    // turns it on.
    if (map.showsUserLocation())
        map.setCenterCoordinate(location.coordinate(), true);
}

std::shared_ptr<platform::AnnotationView>
OnlineMapSectionViewController::viewFor(platform::MapView& map, const std::shared_ptr<platform::Annotation>& annotation)
{
    if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation)) {
        // A reused pin view gets the new annotation. A new one is created with callouts enabled.
        auto view = map.dequeueReusableAnnotationView(pinReuseIdentifier);
        if (view) {
            view->setAnnotation(annotation);
        } else {
            view = std::make_shared<platform::PinAnnotationView>(annotation, pinReuseIdentifier);
            view->setCanShowCallout(true);
        }
        // Clears any picture a reused view still shows from its previous place, before the new one
        // may arrive.
        view->setDetailCalloutAccessoryView(nullptr);
        if (pin->imageResource) {
            const std::weak_ptr<platform::AnnotationView> weakView = view;
            const std::weak_ptr<platform::Annotation> weakPin = annotation;
            // The picture is requested at a fixed share of the screen width.
            const double width = platform::Screen::main().bounds().width() * calloutPictureWidthFactor;
            pin->imageResource->image(width, [weakView, weakPin](bool success, ImageResource::Picture picture) {
                if (!success)
                    return;
                // A late picture belongs to its place only: the view may show another one by now.
                auto apply = [weakView, weakPin, picture] {
                    auto v = weakView.lock();
                    auto p = weakPin.lock();
                    if (v && p && v->annotation() == p)
                        add(picture, v.get());
                };
                // The callout picture is attached on the main thread: directly when already there,
                // otherwise through the main queue.
                if (platform::isMainThread())
                    apply();
                else
                    platform::DispatchQueue::main().async(apply);
            });
        }
        return view;
    }
    if (auto marker = std::dynamic_pointer_cast<StepMapAnnotation>(annotation)) {
        auto view = map.dequeueReusableAnnotationView(stepReuseIdentifier);
        if (view)
            view->setAnnotation(annotation);
        else
            view = std::make_shared<platform::AnnotationView>(annotation, stepReuseIdentifier);
        // A marker whose step is missing shows no image.
        view->setImage(marker->step ? marker->step->pinImage() : nullptr);
        return view;
    }
    // Any other annotation gets no custom view.
    return nullptr;
}

void OnlineMapSectionViewController::add(const std::shared_ptr<const platform::Image>& image, platform::AnnotationView* view)
{
    if (!image || !view)
        return;
    auto picture = std::make_shared<platform::ImageView>(image);
    picture->setContentMode(platform::ContentMode::scaleAspectFit);
    const platform::Size size = image->size();
    // The picture keeps its shape at a fixed height. For example, a 300×200 picture gives a ratio
    // of 1.5, so the view is 1.5 times calloutPictureHeight wide. A zero height falls back to
    // ratio 1.
    const double ratio = size.height > 0 ? size.width / size.height : 1;
    picture->makeConstraints([&](ConstraintMaker& make) {
        make.height().equalTo(calloutPictureHeight);
        make.width().equalTo(picture->heightAnchor()).multipliedBy(ratio);
    });
    view->setDetailCalloutAccessoryView(picture);
}

std::shared_ptr<platform::OverlayRenderer>
OnlineMapSectionViewController::rendererFor(platform::MapView&, const std::shared_ptr<platform::Overlay>& overlay)
{
    auto line = std::dynamic_pointer_cast<platform::Polyline>(overlay);
    // Overlays other than polylines get a plain renderer.
    if (!line)
        return std::make_shared<platform::OverlayRenderer>(overlay);
    auto renderer = std::make_shared<platform::PolylineRenderer>(line);
    // Each route in its own colour; one without a colour in the first route's, as all once were.
    auto route = routeOf_.contains(overlay.get()) ? routeOf_[overlay.get()] : nullptr;
    std::optional<platform::Color> color = route ? route->color() : std::nullopt;
    auto record = onlineMapSection();
    // For example, with route A in red and route B without a colour, B draws red. If the first
    // route has no colour either, no stroke colour is passed.
    if (!color && record && !record->routes.empty() && record->routes.front())
        color = record->routes.front()->color();
    renderer->setStrokeColor(color);
    renderer->setLineWidth(routeLineWidth);
    return renderer;
}

void OnlineMapSectionViewController::didSelect(platform::MapView&, platform::AnnotationView& view)
{
    auto pin = std::dynamic_pointer_cast<MapAnnotation>(view.annotation());
    // Pins without an action, or with a no-operation, get no tap.
    if (!pin || !pin->action || pin->action->actionType == ActionType::noOperation)
        return;
    // Only one callout tap exists at a time: it is removed from the previously selected view
    // before moving to this one.
    if (calloutTap_ && calloutTap_->view())
        calloutTap_->view()->removeGestureRecognizer(calloutTap_.get());
    calloutTap_ = std::make_shared<platform::TapGestureRecognizer>([this](platform::GestureRecognizer& g) {
        // Acts only once the tap has ended.
        if (g.state() == platform::GestureRecognizerState::ended)
            calloutTapped(g);
    });
    view.addGestureRecognizer(calloutTap_);
}

void OnlineMapSectionViewController::didDeselect(platform::MapView&, platform::AnnotationView& view)
{
    // Removed only when it belongs to the deselected view, since a newer selection may already own
    // it.
    if (calloutTap_ && calloutTap_->view() == &view) {
        view.removeGestureRecognizer(calloutTap_.get());
        calloutTap_.reset();
    }
}

void OnlineMapSectionViewController::calloutTapped(platform::GestureRecognizer& sender)
{
    // The sender's view is the selected pin view, and its annotation supplies the action.
    auto* pinView = dynamic_cast<platform::PinAnnotationView*>(sender.view());
    auto pin = pinView ? std::dynamic_pointer_cast<MapAnnotation>(pinView->annotation()) : nullptr;
    if (pin)
        handle(pin->action);
}

} // namespace player
