#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/UI/Map/CalloutView.h"
#include "Platform/UI/Map/MapView.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace platform;
using testsupport::TouchDriver;

namespace {

const LocationCoordinate2D madrid{40.4168, -3.7038};

struct Recorder : MapViewDelegate {
    int made = 0;
    int reused = 0;
    std::vector<std::string> events;
    std::shared_ptr<AnnotationView> viewFor(MapView& map, const std::shared_ptr<Annotation>& annotation) override
    {
        if (std::dynamic_pointer_cast<UserLocation>(annotation))
            return nullptr;
        auto view = map.dequeueReusableAnnotationView(QStringLiteral("pin"));
        if (view) {
            ++reused;
            view->setAnnotation(annotation);
            return view;
        }
        ++made;
        auto pin = std::make_shared<PinAnnotationView>(annotation, QStringLiteral("pin"));
        pin->setCanShowCallout(true);
        return pin;
    }
    std::shared_ptr<OverlayRenderer> rendererFor(MapView&, const std::shared_ptr<Overlay>& overlay) override
    {
        auto renderer = std::make_shared<PolylineRenderer>(std::static_pointer_cast<Polyline>(overlay));
        renderer->setStrokeColor(Color(1, 0, 0));
        renderer->setLineWidth(6);
        return renderer;
    }
    void didSelect(MapView&, AnnotationView& view) override
    {
        events.push_back("select " + view.annotation()->title().value_or(QString()).toStdString());
    }
    void didDeselect(MapView&, AnnotationView& view) override
    {
        events.push_back("deselect " + view.annotation()->title().value_or(QString()).toStdString());
    }
    void didUpdateUserLocation(MapView&, UserLocation&) override { events.push_back("location"); }
    void regionWillChange(MapView&, bool) override { ++regionChanges; }
    void regionDidChange(MapView&, bool) override { --regionChanges; ++regionsChanged; }
    int regionChanges = 0;
    int regionsChanged = 0;
};

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device::current().resetForTesting();
        auto controller = std::make_shared<ViewController>();
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        map = std::make_shared<MapView>(Rect(0, 100, 300, 400));
        map->setDelegate(&recorder);
        controller->view()->addSubview(map);
        map->setRegion({madrid, {0, 300.0 / (256 * 4096) * 360}}, false); // zoom 12
        window.layoutIfNeeded();
    }
    void TearDown() override { map->setDelegate(nullptr); }

    // The coordinate under a point of the window.
    LocationCoordinate2D under(const Point& p) const { return map->convertPoint(p, nullptr); }
    bool animationsDone() { return runMainLoopUntil([] { return Animator::runningCount() == 0; }); }
    static std::shared_ptr<PointAnnotation> place(LocationCoordinate2D c, const QString& title)
    {
        return std::make_shared<PointAnnotation>(c, title);
    }

    Window window;
    Recorder recorder;
    std::shared_ptr<MapView> map;
};

void expectNear(const LocationCoordinate2D& a, const LocationCoordinate2D& b, double tolerance = 1e-6)
{
    EXPECT_NEAR(a.latitude, b.latitude, tolerance);
    EXPECT_NEAR(a.longitude, b.longitude, tolerance);
}

} // namespace

TEST_F(MapViewTest, RegionCentreAndCameraReadBackWhatWasSet)
{
    EXPECT_NEAR(map->zoom(), 12, 1e-9);
    expectNear(map->centerCoordinate(), madrid);
    // The region grows to the view's shape: the width was asked, the height follows.
    EXPECT_NEAR(map->region().span.longitudeDelta, 300.0 / (256 * 4096) * 360, 1e-12);
    EXPECT_NEAR(map->regionThatFits(map->region()).span.latitudeDelta, map->region().span.latitudeDelta, 1e-6);

    map->setCenterCoordinate({48.8566, 2.3522}, false);
    EXPECT_NEAR(map->zoom(), 12, 1e-9);

    // Moving the camera out by a factor moves the zoom out by its logarithm.
    MapCamera camera = map->camera();
    EXPECT_GT(camera.altitude, 0);
    camera.altitude *= 1.2;
    map->setCamera(camera, false);
    EXPECT_NEAR(map->zoom(), 12 - std::log2(1.2), 1e-9);
    expectNear(map->centerCoordinate(), {48.8566, 2.3522});

    // An animated change reads back at once and shows once the animation is over.
    map->setCenterCoordinate(madrid, true);
    expectNear(map->centerCoordinate(), madrid);
    ASSERT_TRUE(animationsDone());
    expectNear(under(TouchDriver::centerOf(*map)), madrid, 1e-5);
}

TEST_F(MapViewTest, PointsAndCoordinatesConvertBothWays)
{
    struct Case {
        LocationCoordinate2D center;
        LocationCoordinate2D coordinate;
        double dx; // expected offset from the middle of the view, in points
    };
    const double ws = 256 * 4096; // points per world at zoom 12
    for (const Case& c : {Case{madrid, madrid, 0}, Case{madrid, {40.4168, -3.7038 + 0.01}, 0.01 / 360 * ws},
                          // Across the antimeridian the point lies just east, not a world away.
                          Case{{-17.7, 179.99}, {-17.7, -179.99}, 0.02 / 360 * ws}}) {
        map->setCenterCoordinate(c.center, false);
        const Point p = map->convertCoordinate(c.coordinate, map.get());
        EXPECT_NEAR(p.x - 150, c.dx, 1e-6);
        expectNear(map->convertPoint(p, map.get()), c.coordinate, 1e-9);
    }
    // The camera never looks past the top of the world: asked to, its top edge stops there.
    map->setRegion({{84, 0}, {0, 200}}, false);
    EXPECT_NEAR(map->convertPoint({150, 0}, map.get()).latitude, Mercator::maximumLatitude, 1e-6);
}

TEST_F(MapViewTest, DragPansWheelAndDoubleTapZoomAboutThePointer)
{
    TouchDriver finger(window);
    const Point start{100, 300}, end{200, 250};
    const LocationCoordinate2D grabbed = under(start);
    // Slowly, so that it does not fling on.
    const int changed = recorder.regionsChanged;
    finger.drag(start, end, 3.0, 30);
    expectNear(under(end), grabbed, 1e-9);
    EXPECT_NEAR(map->zoom(), 12, 1e-9);
    // The delegate hears of the drag once, at its start and at its end.
    EXPECT_EQ(recorder.regionChanges, 0);
    EXPECT_EQ(recorder.regionsChanged, changed + 1);

    // A fast drag flings the map on after the finger lifted.
    const LocationCoordinate2D before = map->centerCoordinate();
    finger.drag({250, 300}, {50, 300}, 0.1, 5);
    const double atRelease = map->centerCoordinate().longitude;
    ASSERT_TRUE(animationsDone());
    EXPECT_GT(map->centerCoordinate().longitude, atRelease);
    EXPECT_GT(atRelease, before.longitude);

    const Point pointer{80, 200};
    const LocationCoordinate2D aimed = under(pointer);
    const double zoom = map->zoom();
    EXPECT_TRUE(window.sendWheel(pointer, 0, -40));
    EXPECT_NEAR(map->zoom(), zoom + 0.5, 1e-9);
    expectNear(under(pointer), aimed, 1e-9);

    finger.advance(2);
    finger.tap(pointer);
    finger.tap(pointer);
    ASSERT_TRUE(animationsDone());
    EXPECT_NEAR(map->zoom(), zoom + 1.5, 1e-9);
    expectNear(under(pointer), aimed, 1e-7);
}

TEST_F(MapViewTest, ShowAnnotationsFitsThemInsideTheEdges)
{
    std::vector<std::shared_ptr<Annotation>> places{place({40.40, -3.73}, "a"), place({40.44, -3.68}, "b"),
                                                    place({40.42, -3.70}, "c")};
    map->addAnnotations(places);
    map->showAnnotations(places, false);
    window.layoutIfNeeded();
    for (const auto& a : places) {
        const Point p = map->convertCoordinate(a->coordinate(), map.get());
        EXPECT_GE(p.x, 39.9);
        EXPECT_LE(p.x, 260.1);
        EXPECT_GE(p.y, 39.9);
        EXPECT_LE(p.y, 360.1);
    }

    // Across the antimeridian the fit spans the few degrees between, centred on it.
    map->showAnnotations({place({-16, 179}, "x"), place({-18, -179}, "y")}, false);
    EXPECT_NEAR(std::abs(map->centerCoordinate().longitude), 180, 1e-6);
    EXPECT_LT(map->region().span.longitudeDelta, 10);
    EXPECT_GT(map->region().span.longitudeDelta, 2);
}

TEST_F(MapViewTest, OnlyAnnotationsInSightHaveViewsAndViewsAreReused)
{
    // A row of 200 pins a kilometre apart, west to east.
    std::vector<std::shared_ptr<Annotation>> row;
    for (int i = 0; i < 200; ++i)
        row.push_back(place({40.4168, -3.7038 + i * 0.0118}, QString::number(i)));
    map->addAnnotations(row);
    window.layoutIfNeeded();
    const int inSight = int(map->annotations().size()) - int(std::count_if(row.begin(), row.end(), [&](const auto& a) {
                            return !map->viewFor(a.get());
                        }));
    EXPECT_GT(inSight, 3);
    EXPECT_LT(inSight, 20);
    // The pin's needle stands on its coordinate.
    auto first = map->viewFor(row[0].get());
    ASSERT_TRUE(first);
    const Point tip = map->convertCoordinate(row[0]->coordinate(), map.get());
    EXPECT_NEAR(first->frame().midX(), tip.x, 1e-9);
    EXPECT_NEAR(first->frame().maxY(), tip.y, 1e-9);

    // Travelling along the row takes the views of the pins left behind for those ahead.
    for (int i = 1; i <= 40; ++i) {
        map->setCenterCoordinate({40.4168, -3.7038 + i * 0.05}, false);
        window.layoutIfNeeded();
    }
    EXPECT_FALSE(map->viewFor(row[0].get()));
    EXPECT_TRUE(map->viewFor(row[169].get()));
    EXPECT_GT(recorder.reused, 100);
    EXPECT_LT(recorder.made, 2 * inSight + 4);
    EXPECT_EQ(map->viewFor(row[169].get())->annotation(), row[169]);
}

TEST_F(MapViewTest, ATapSelectsAPinItsCalloutTakesTapsAndTheMapDeselects)
{
    auto pin = place(madrid, QStringLiteral("Plaza"));
    map->addAnnotation(pin);
    window.layoutIfNeeded();
    auto view = map->viewFor(pin.get());
    ASSERT_TRUE(view);
    int accessoryTaps = 0;
    auto accessory = std::make_shared<View>(Rect(0, 0, 30, 30));
    accessory->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::ended)
            ++accessoryTaps;
    }));
    view->setRightCalloutAccessoryView(accessory);

    TouchDriver finger(window);
    finger.tap(TouchDriver::centerOf(*view));
    ASSERT_EQ(recorder.events, (std::vector<std::string>{"select Plaza"}));
    ASSERT_TRUE(view->calloutView());
    window.layoutIfNeeded();
    EXPECT_EQ(view->calloutView()->titleLabel()->text(), QStringLiteral("Plaza"));
    // The bubble stands above the pin, its arrow on the pin's top edge.
    const Rect bubble = view->calloutView()->frame();
    EXPECT_NEAR(bubble.maxY(), 0, 1e-6);
    EXPECT_NEAR(bubble.midX(), view->bounds().midX(), 1e-6);

    // Above the pin, outside its bounds, the accessory still gets its tap and the pin stays selected.
    const Point onAccessory = TouchDriver::centerOf(*accessory);
    EXPECT_LT(onAccessory.y, view->convertPointTo({0, 0}, nullptr).y);
    finger.advance(1);
    finger.tap(onAccessory);
    EXPECT_EQ(accessoryTaps, 1);
    EXPECT_EQ(map->selectedAnnotations().size(), 1u);

    // Beside pin and callout the tap reaches the map, which deselects.
    finger.advance(1);
    finger.tap({20, 480});
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"select Plaza", "deselect Plaza"}));
    EXPECT_FALSE(view->calloutView());
    EXPECT_EQ(accessoryTaps, 1);
}

TEST_F(MapViewTest, PolylinesAreDrawnByTheirRendererAcrossTheAntimeridian)
{
    map->setRegion({{0, 180}, {0, 40}}, false);
    map->addOverlay(std::make_shared<GeodesicPolyline>(std::vector<LocationCoordinate2D>{{0, 170}, {0, -170}}));
    ASSERT_TRUE(map->rendererFor(map->overlays()[0].get()));
    const QImage image = OffscreenRenderer::render(*map, 1);
    // The line runs through the middle half of the view, on both sides of 180, and no further.
    EXPECT_EQ(image.pixelColor(100, 200), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(200, 200), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(100, 150), QColor(255, 0, 0));
    EXPECT_NE(image.pixelColor(40, 200), QColor(255, 0, 0));
}

TEST_F(MapViewTest, AKeptLineFollowsPansAndZoomsAndIsDrawnAgainOnceTheZoomRests)
{
    // The equator from -2 to 2 across a view 10 degrees wide: points 90 to 210.
    map->setRegion({{0, 0}, {0, 10}}, false);
    map->addOverlay(std::make_shared<GeodesicPolyline>(std::vector<LocationCoordinate2D>{{0, -2}, {0, 2}}));
    auto red = [&](int x) { return OffscreenRenderer::render(*map, 2).pixelColor(2 * x, 400) == QColor(255, 0, 0); };
    auto endsAt = [&](int x) { return red(x - 5) && !red(x + 8); };
    EXPECT_TRUE(endsAt(210));
    // A short pan moves the kept drawing; a long one draws it again.
    map->setCenterCoordinate({0, 1.5}, false);
    EXPECT_TRUE(endsAt(165));
    map->setCenterCoordinate({0, 5}, false);
    EXPECT_TRUE(endsAt(60));
    // A zoom scales it at once, and it is drawn again once the map rests.
    map->setRegion({{0, 0}, {0, 7.5}}, false);
    EXPECT_TRUE(endsAt(230));
    ASSERT_TRUE(runMainLoopUntil([] { return Application::busyCount() == 0; }));
    EXPECT_TRUE(endsAt(230));
    EXPECT_NE(OffscreenRenderer::render(*map, 2).pixelColor(200, 380), QColor(255, 0, 0));
}

TEST_F(MapViewTest, TheUserLocationShowsAsABlueDotAndFollowsFixes)
{
    auto source = std::make_shared<FixedLocationSource>(Location{40.42, -3.70, 150});
    map->setLocationSource(source);
    map->setShowsUserLocation(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return map->userLocation() && map->userLocation()->location(); }));
    window.layoutIfNeeded();
    auto user = map->userLocation();
    EXPECT_NE(std::find(map->annotations().begin(), map->annotations().end(), user), map->annotations().end());
    auto dot = std::dynamic_pointer_cast<UserLocationAnnotationView>(map->viewFor(user.get()));
    ASSERT_TRUE(dot);
    const Point at = map->convertCoordinate({40.42, -3.70}, map.get());
    EXPECT_NEAR(dot->frame().midX(), at.x, 1e-9);
    EXPECT_NEAR(dot->frame().midY(), at.y, 1e-9);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"location"}));

    // A new fix moves the dot and tells the delegate; the same one again does not.
    source->setLocation({40.43, -3.69, 150});
    ASSERT_TRUE(runMainLoopUntil([&] { return user->coordinate().latitude == 40.43; }));
    EXPECT_EQ(recorder.events.size(), 2u);

    map->setShowsUserLocation(false);
    EXPECT_TRUE(map->annotations().empty());
    EXPECT_FALSE(map->userLocation());
}

// The map shares the run's one source: shown after a fix came, the dot is
// there at once.
TEST_F(MapViewTest, TheUserLocationShowsTheRunsLastFixAtOnce)
{
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--location"), QStringLiteral("40.42,-3.7")}));
    bool fixed = false;
    LocationSources::shared()->requestLocation(5000, [&](const Location&) { fixed = true; }, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return fixed; }));
    map->setShowsUserLocation(true);
    ASSERT_TRUE(map->userLocation() && map->userLocation()->location());
    EXPECT_DOUBLE_EQ(map->userLocation()->coordinate().latitude, 40.42);
    map->setShowsUserLocation(false);
    LocationSources::resetForTesting();
}

// A callout whose pin stands by a side of the map slides along to stay inside
// it, still standing on the pin; in the middle it is centred over the pin.
TEST_F(MapViewTest, ACalloutByTheMapsSideSlidesToStayInsideIt)
{
    for (const double x : {150.0, 12.0, 288.0}) {
        SCOPED_TRACE(x);
        auto pin = place(map->convertPoint({x, 200}, map.get()), QStringLiteral("A long name for a place by the side"));
        map->addAnnotation(pin);
        map->selectAnnotation(pin, false);
        window.layoutIfNeeded();
        auto view = map->viewFor(pin.get());
        ASSERT_TRUE(view && view->calloutView());
        const Rect bubble = view->calloutView()->convertRectTo(view->calloutView()->bounds(), map.get());
        EXPECT_GT(bubble.width(), 200);
        EXPECT_GE(bubble.minX(), CalloutView::mapInset - 1e-6);
        EXPECT_LE(bubble.maxX(), map->bounds().width() - CalloutView::mapInset + 1e-6);
        EXPECT_NEAR(view->calloutView()->frame().maxY(), 0, 1e-6);
        if (x == 150) {
            EXPECT_NEAR(view->calloutView()->frame().midX(), view->bounds().midX(), 1e-6);
        }
        map->removeAnnotation(pin);
    }
}
