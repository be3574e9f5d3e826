#pragma once

#include "Platform/Location/Location.h"
#include "Platform/Location/LocationSource.h"
#include "Platform/UI/AR/ARAnnotation.h"
#include "Platform/UI/AR/ARPresenter.h"
#include "Platform/UI/ViewController.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class CameraFeed;
class CompassStripView;
class Label;

// Why the look-around view can't work here; "description" in userInfo says it in words.
struct ARError {
    QString domain;
    int code = 0;
    QVariantMap userInfo;
};

class ARViewController;

// Makes the tiles of a look-around view.
class ARDataSource {
public:
    virtual ~ARDataSource() = default;
    // Asked once for each annotation, when the annotations are handed over.
    virtual std::shared_ptr<ARAnnotationView> viewForAnnotation(ARViewController& controller,
                                                               const std::shared_ptr<ARAnnotation>& annotation) = 0;
};

// The look-around screen: the camera's picture (a drawn horizon where there is
// no camera) with a tile for each annotation in the direction of its place
// from the device's position. A desktop has no compass, so the user turns by
// dragging sideways or with the arrow keys; a strip along the top shows the
// directions in sight. Until the user turns, the view faces the nearest
// annotation.
class ARViewController : public ViewController {
public:
    struct UIOptions {
        // A button in the top corner that dismisses the screen, for a
        // look-around screen presented on its own.
        bool closeButtonEnabled = true;
    };

    static constexpr double keyTurnDegrees = 10;
    // How often the position is asked for again while the screen is shown.
    static constexpr int locationRefreshMs = 5000;
    static constexpr int locationTimeoutMs = 30000;
    static const QString errorDomain;

    // Whether the machine has what the view needs: a way to find the device's
    // position (camera and compass are stood in for). None when it has.
    static std::optional<ARError> checkAvailability();
    // Whether the app runs in a device simulator rather than on a device; the
    // desktop player is the device itself.
    static bool isRunningInSimulator();
    static void setRunningInSimulatorForTesting(bool simulated);

    ARViewController();
    ~ARViewController() override;

    // Kept weakly.
    void setDataSource(std::weak_ptr<ARDataSource> dataSource);
    ARPresenter& presenter() { return presenter_; }
    UIOptions uiOptions;

    // Replaces the annotations and asks the data source for their tiles.
    void setAnnotations(std::vector<std::shared_ptr<ARAnnotation>> annotations);
    const std::vector<std::shared_ptr<ARAnnotation>>& annotations() const { return annotations_; }
    // The tile of an annotation; none before the view is loaded.
    std::shared_ptr<ARAnnotationView> annotationView(const ARAnnotation* annotation) const;

    // Degrees from north that the middle of the picture faces.
    double heading() const { return heading_; }
    void setHeading(double degrees);
    // Positive turns right.
    void turn(double degrees);

    // Where positions come from; the configured source by default.
    void setLocationSource(std::shared_ptr<LocationSource> source);
    const std::optional<Location>& userLocation() const { return userLocation_; }

    // False while the drawn horizon stands in.
    bool showsCameraPicture() const;
    CompassStripView* compassStrip() const { return compass_.get(); }
    View* closeButton() const { return closeButton_.get(); }
    // The layer the tiles are in, over the whole screen.
    View* tileLayer() const { return tileLayer_.get(); }
    // What the view says while it has no position to place the tiles from;
    // none once a position came.
    std::optional<QString> statusText() const;
    static const QString waitingText;
    static const QString noPositionText;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    class RootView;
    class CloseButton;
    class TileBacking;
    struct Entry {
        std::shared_ptr<ARAnnotation> annotation;
        std::shared_ptr<ARAnnotationView> view;
        // Under the tile: the picture again, so that the tiles behind don't
        // show through a see-through tile.
        std::shared_ptr<View> backing;
        Size size;
    };

    void buildAnnotationViews();
    void placeAnnotationViews();
    void orderByDistance();
    void headingChanged();
    void faceNearestUnlessTurned();
    // `again`: a re-ask while the view stays shown, which the source paces.
    void requestLocation(bool again = false);
    void takeLocation(const Location& location);
    void showHorizon();
    void updateStatus();

    ARPresenter presenter_;
    std::weak_ptr<ARDataSource> dataSource_;
    std::vector<std::shared_ptr<ARAnnotation>> annotations_;
    std::vector<Entry> entries_;

    double heading_ = 0;
    bool turned_ = false;
    std::shared_ptr<LocationSource> locationSource_;
    // While the view shows.
    std::optional<LocationSource::Listening> listening_;
    std::optional<Location> userLocation_;
    bool locationFailed_ = false;
    // Answers to requests made before the screen went away are dropped.
    quint64 locationGeneration_ = 0;

    std::shared_ptr<CameraFeed> camera_;
    std::shared_ptr<View> backdrop_;
    std::shared_ptr<View> tileLayer_;
    std::shared_ptr<CompassStripView> compass_;
    std::shared_ptr<View> closeButton_;
    std::shared_ptr<View> statusBox_;
    std::shared_ptr<Label> statusLabel_;
};

} // namespace platform
