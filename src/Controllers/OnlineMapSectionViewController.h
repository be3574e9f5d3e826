#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/OnlineMapSection.h"
#include "Platform/UI/Map/MapView.h"

#include <unordered_map>

namespace player {

// The screen of an online map section: a map over the content area with a
// pin per place whose record has a position (its callout shows the record's
// label and picture, and a tap on it runs the place's action), the routes as
// lines with a marker per step, and, after "MyLocation", the device's
// position, which the map then follows. Coming from another section, it
// centres on the place tied to that section.
class OnlineMapSectionViewController : public SectionViewController, public platform::MapViewDelegate {
public:
    static inline const QString pinReuseIdentifier = QStringLiteral("reusablePinAnnotationView");
    static inline const QString stepReuseIdentifier = QStringLiteral("reusableCustomAnnotationView");
    static constexpr int defaultZoomLevel = 12;
    static constexpr double routeLineWidth = 3.0;
    static constexpr double calloutPictureHeight = 80;
    static constexpr double calloutPictureWidthFactor = 0.4;

    explicit OnlineMapSectionViewController(std::shared_ptr<Section> section = nullptr);
    ~OnlineMapSectionViewController() override;

    // Absent until loadView().
    std::shared_ptr<platform::MapView> mapView;
    // None when the screen shows another kind of section.
    std::shared_ptr<OnlineMapSection> onlineMapSection() const;
    static platform::MapType mapTypeFor(MapType type);

    void loadView() override;
    void viewDidAppear(bool animated) override;
    virtual void drawPlaces();
    virtual void drawRoutes();
    // Target of the recogniser put on a selected pin.
    virtual void calloutTapped(platform::GestureRecognizer& sender);
    // Shows the picture below the callout's title, 80 points high.
    static void add(const std::shared_ptr<const platform::Image>& image, platform::AnnotationView* view);

    void didUpdateUserLocation(platform::MapView& map, platform::UserLocation& location) override;
    std::shared_ptr<platform::AnnotationView> viewFor(platform::MapView& map,
                                                      const std::shared_ptr<platform::Annotation>& annotation) override;
    std::shared_ptr<platform::OverlayRenderer> rendererFor(platform::MapView& map,
                                                           const std::shared_ptr<platform::Overlay>& overlay) override;
    void didSelect(platform::MapView& map, platform::AnnotationView& view) override;
    void didDeselect(platform::MapView& map, platform::AnnotationView& view) override;

private:
    // Each line's route, for its colour.
    std::unordered_map<const platform::Overlay*, std::shared_ptr<OnlineMapRoute>> routeOf_;
    // The recogniser this screen put on the selected pin, and only it is taken away again.
    std::shared_ptr<platform::GestureRecognizer> calloutTap_;
};

} // namespace player
