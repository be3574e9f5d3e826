#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Model/Section/MapAnnotation.h"
#include "Platform/UI/Map/MapView.h"

namespace player {

// The map data view: a pin for every record of the section's collection that
// has a position, the map fitted to them, and the pin of the record that was
// current selected when the view was pushed. A selected pin moves the cursor
// to its record and shows the callout template filled with it above the pin.
// A pin holds its record's key: on each new result (a filter, a write, rows
// read in the background) it finds its row again, with its callout, or goes
// when its record left the result; records new to the result get pins.
class OnlineMapDataViewViewController : public DataViewViewController, public platform::MapViewDelegate {
public:
    static inline const QString pinReuseIdentifier = QStringLiteral("reusablePinAnnotationView");
    static constexpr int defaultZoomLevel = 12;
    // The camera moves out by this much after fitting, so that pins get a margin.
    static constexpr double altitudeFactor = 1.2;
    static constexpr double calloutWidthFactor = 0.9;

    OnlineMapDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~OnlineMapDataViewViewController() override;

    // Absent until loadView().
    std::shared_ptr<platform::MapView> mapView;
    std::shared_ptr<OnlineMapDataView> onlineMapDataView() const;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // Adds the pins, fits the map to them and selects the current record's.
    virtual void addPlaces();

    void didUpdateUserLocation(platform::MapView& map, platform::UserLocation& location) override;
    std::shared_ptr<platform::AnnotationView> viewFor(platform::MapView& map,
                                                      const std::shared_ptr<platform::Annotation>& annotation) override;
    void didSelect(platform::MapView& map, platform::AnnotationView& view) override;
    void didDeselect(platform::MapView& map, platform::AnnotationView& view) override;

private:
    // One pin per located record of the present result; false without collection or field.
    bool addPins();
    void fitAndSelect();
    // Rebinds the pins to the present result when it is not the one they were placed for.
    void rebindPins();
    void selectCurrentRecord();
    std::shared_ptr<MapAnnotation> makePin(const MapCoordinate& position, int row) const;

    // Until the screen shows, the map may still change size: the fitting follows it.
    bool appeared_ = false;
    platform::Size fittedSize_;
    // The result the pins stand for: its number and how many of its rows were in.
    quint64 pinnedResult_ = 0;
    int pinnedRows_ = -1;
    // A selected pin whose record is not read yet in a result coming in the
    // background: selected again when it arrives.
    std::optional<qint64> reselectKey_;
    bool rebinding_ = false;
};

} // namespace player
