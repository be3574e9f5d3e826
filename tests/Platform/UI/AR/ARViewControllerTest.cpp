/*
 * Runs the AR view controller inside a real window and checks what a user would see. The fixture
 * gives it a data source that builds tiles of a fixed size and a location source with a fixed
 * position. Tests then set annotations and headings and check which tiles are hidden, where they
 * stand, how they scale and stack, and what the compass strip, status text, drawn horizon and
 * close button do. SetUp runs the main loop until the controller has a user location, so every
 * fixture test starts from a known position. TearDown resets the shared location sources and the
 * device state so no test leaks configuration into the next. Several tests build their own
 * controller or window instead, to see the states before a position arrives.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/Geodesy.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/UI/AR/ARViewController.h"
#include "Platform/UI/AR/CameraFeed.h"
#include "Platform/UI/AR/CompassStripView.h"
#include "Platform/UI/AR/HorizonView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/Window.h"
#include "support/NearbyPoints.h"
#include "support/TouchDriver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace platform;
using testsupport::TouchDriver;

namespace {

using testsupport::away;
using testsupport::here;

// Tiles of 160 x 40 points: a 30-point body with a margin of 5.
class Tiles : public ARDataSource {
public:
    // Records each annotation it is asked for, in order, and builds an ARAnnotationView whose
    // single body is pinned 5 points in on every side and is 30 points tall, so the laid-out tile
    // is 40 points high.
    std::shared_ptr<ARAnnotationView> viewForAnnotation(ARViewController&,
                                                        const std::shared_ptr<ARAnnotation>& annotation) override
    {
        asked.push_back(annotation.get());
        auto tile = std::make_shared<ARAnnotationView>();
        auto body = std::make_shared<View>();
        tile->addSubview(body);
        body->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalTo(tile.get()).inset(5);
            make.height().equalTo(30.0);
        });
        return tile;
    }
    // Raw pointers kept in request order, used only to compare against annotations the test still
    // holds.
    std::vector<const ARAnnotation*> asked;
};

class ARViewControllerTest : public ::testing::Test {
protected:
    // Device reset and both sources are set before the window shows the controller. If the main
    // loop gives up before a location arrives, the test stops here.
    void SetUp() override
    {
        Device::current().resetForTesting();
        ar->setDataSource(tiles);
        ar->setLocationSource(std::make_shared<FixedLocationSource>(here));
        window.setRootViewController(ar);
        window.makeKeyAndVisible();
        ASSERT_TRUE(runMainLoopUntil([&] { return ar->userLocation().has_value(); }));
    }
    // Undoes whatever LocationSources::configure or a shared request set up, so the next test
    // starts with no shared source state.
    void TearDown() override
    {
        LocationSources::resetForTesting();
        Device::current().resetForTesting();
    }

    // Makes an annotation with no identifier or title, `metres` away from `here` on `bearing`
    // degrees; the tests use 0 for north, 90 for east and 180 for behind.
    std::shared_ptr<ARAnnotation> annotate(double metres, double bearing)
    {
        return ARAnnotation::make(std::nullopt, std::nullopt, away(metres, bearing));
    }
    // Assumes the controller already has a view for this annotation; the pointer is dereferenced
    // unchecked.
    ARAnnotationView& tileOf(const std::shared_ptr<ARAnnotation>& a) { return *ar->annotationView(a.get()); }
    // Where the middle of a shown tile is, across the screen.
    double centreX(const std::shared_ptr<ARAnnotation>& a)
    {
        // Lays out first so the frame reflects the current heading and placement.
        window.layoutIfNeeded();
        const ARAnnotationView& tile = tileOf(a);
        // Adds half of the width times the tile's scale to the frame's left edge. For example, a
        // 160-wide tile at scale 0.5 starting at x = 100 has its middle at 140.
        return tile.frame().x() + tile.frame().width() * tile.transformScale() / 2;
    }

    std::shared_ptr<Tiles> tiles = std::make_shared<Tiles>();
    std::shared_ptr<ARViewController> ar = std::make_shared<ARViewController>();
    Window window;
};

} // namespace

TEST_F(ARViewControllerTest, TilesStandInTheDirectionOfTheirPlaceFromThePosition)
{
    auto north = annotate(100, 0), east = annotate(100, 90), behind = annotate(100, 180), aside = annotate(100, 20);
    // The data source is asked once per annotation, in the order given here.
    ar->setAnnotations({north, east, behind, aside});
    EXPECT_EQ(tiles->asked, (std::vector<const ARAnnotation*>{north.get(), east.get(), behind.get(), aside.get()}));
    // The width comes from the presenter's tileWidth, not from the tile's constraints; the height
    // is the 30-point body plus two 5-point margins.
    EXPECT_EQ(tileOf(north).frame().size, Size(ar->presenter().tileWidth, 40));
    const double middle = window.bounds().width() / 2;
    // Points of screen per degree of heading. For example, a 375-point window over a 50-degree
    // field would give 7.5.
    const double perDegree = window.bounds().width() / ar->presenter().fieldOfView;

    struct Case {
        double heading;
        std::vector<bool> shown; // north, east, behind, aside
        double northX;
    };
    // At heading 0, north and aside (20 degrees right) are in view, so half the field is at least
    // 20 degrees. At 90 only east shows, and at 180 only behind. At 350, north is 10 degrees right
    // of straight ahead. The 0 given as northX where north is hidden is never read.
    for (const Case& c : {Case{0, {true, false, false, true}, middle}, Case{90, {false, true, false, false}, 0},
                          Case{180, {false, false, true, false}, 0}, Case{350, {true, false, false, true}, middle + 10 * perDegree}}) {
        ar->setHeading(c.heading);
        window.layoutIfNeeded();
        const std::vector<bool> shown{!tileOf(north).isHidden(), !tileOf(east).isHidden(), !tileOf(behind).isHidden(),
                                      !tileOf(aside).isHidden()};
        EXPECT_EQ(shown, c.shown) << "heading " << c.heading;
        if (c.shown[0]) {
            EXPECT_NEAR(centreX(north), c.northX, 0.5) << "heading " << c.heading;
        }
    }
    ar->setHeading(90);
    // Facing 90 puts east straight ahead, in the middle of the screen.
    EXPECT_NEAR(centreX(east), middle, 0.5);
    // The distance shown is the 100 metres given to annotate, within half a metre.
    EXPECT_NEAR(tileOf(east).distance(), 100, 0.5);
    ar->setHeading(0);
    // Aside lies 20 degrees right of north, so at heading 0 it stands 20 degrees' worth of points
    // right of the middle.
    EXPECT_NEAR(centreX(aside), middle + 20 * perDegree, 0.5);
}

TEST_F(ARViewControllerTest, DraggingSidewaysAndTheArrowKeysTurnTheViewAndMoveTheTiles)
{
    auto north = annotate(100, 0);
    ar->setAnnotations({north});
    ar->setHeading(0);
    const double start = centreX(north);
    const double perDegree = window.bounds().width() / ar->presenter().fieldOfView;

    // Turning right brings what is ahead to the left.
    EXPECT_TRUE(window.sendKey(Qt::Key_Right, Qt::NoModifier, ""));
    // One Right press from heading 0 gives exactly keyTurnDegrees. The north tile slides left by
    // that many degrees of points, and the compass strip takes the same heading.
    EXPECT_DOUBLE_EQ(ar->heading(), ARViewController::keyTurnDegrees);
    EXPECT_NEAR(centreX(north), start - ARViewController::keyTurnDegrees * perDegree, 0.5);
    EXPECT_DOUBLE_EQ(ar->compassStrip()->heading(), ARViewController::keyTurnDegrees);
    window.sendKey(Qt::Key_Left, Qt::NoModifier, "");
    window.sendKey(Qt::Key_Left, Qt::NoModifier, "");
    // Two Left presses from keyTurnDegrees pass north and wrap to 360 minus the step instead of
    // going negative.
    EXPECT_DOUBLE_EQ(ar->heading(), 360 - ARViewController::keyTurnDegrees);

    // The picture follows the finger, even when the drag starts on a tile.
    ar->setHeading(0);
    TouchDriver finger(window);
    const Point onTile = TouchDriver::centerOf(tileOf(north));
    // The drag goes 60 points to the right and starts on the tile itself, which must not swallow
    // the drag.
    finger.drag(onTile, {onTile.x + 60, onTile.y});
    // Past the few points a drag needs to start, the tile keeps under the finger.
    const double moved = centreX(north) - start;
    // Up to twice the recognizer's hysteresis may be lost before the turn starts.
    EXPECT_GT(moved, 60 - 2 * PanGestureRecognizer::hysteresis);
    // The tile moves no farther than the finger did, allowing half a point for rounding.
    EXPECT_LE(moved, 60.5);
    // Dragging right turns the heading left by moved / perDegree degrees. For example, 58 points
    // at 6 points per degree gives about 9.67 degrees left of north, a heading near 350.33.
    EXPECT_NEAR(degreesRightOf(ar->heading(), 0), -moved / perDegree, 1e-6);
}

TEST_F(ARViewControllerTest, FacesTheNearestPlaceUntilTurnedAndTheStripShowsWhereNorthIs)
{
    auto nearEast = annotate(50, 90), farNorth = annotate(500, 0);
    auto fresh = std::make_shared<ARViewController>();
    fresh->setLocationSource(std::make_shared<FixedLocationSource>(here));
    // Annotations are set before the controller has a position or a window.
    fresh->setAnnotations({farNorth, nearEast});
    window.setRootViewController(fresh);
    ASSERT_TRUE(runMainLoopUntil([&] { return fresh->userLocation().has_value(); }));
    window.layoutIfNeeded();
    // With no turn made yet, the controller faces the nearest place. The 50-metre one at 90
    // degrees beats the 500-metre one at 0, so the heading becomes 90.
    EXPECT_NEAR(fresh->heading(), 90, 0.01);
    CompassStripView* strip = fresh->compassStrip();
    // At heading 90, north is off the strip, so northX is empty and northIsToTheLeft gives the
    // side instead.
    EXPECT_FALSE(strip->northX());
    EXPECT_TRUE(strip->northIsToTheLeft());

    fresh->setHeading(20);
    fresh->setAnnotations({nearEast});
    // Once setHeading has been called, new annotations no longer turn the view toward the nearest
    // one.
    EXPECT_DOUBLE_EQ(fresh->heading(), 20) << "a turned view stays turned";
    // Here the strip spans 60 degrees across its width. At heading 20, north sits 20 degrees left
    // of the strip's middle: on a 300-point strip that is 150 - 100 = 50.
    EXPECT_NEAR(*strip->northX(), strip->bounds().width() / 2 - 20 * strip->bounds().width() / 60, 0.5);
}

TEST_F(ARViewControllerTest, NearerTilesStandInFrontOfFartherOnesTheyCover)
{
    // Allows tiles to climb up to three levels above the nearest.
    ar->presenter().maxVerticalLevel = 3;
    auto far = annotate(300, 0), nearer = annotate(100, 0);
    ar->setAnnotations({nearer, far});
    ar->setHeading(0);
    window.layoutIfNeeded();
    const auto& layer = ar->tileLayer()->subviews();
    ASSERT_EQ(layer.size(), 4u);
    // The nearer tile is the last subview of the tile layer, so it is drawn over the farther one.
    EXPECT_EQ(layer.back().get(), &tileOf(nearer));
    EXPECT_EQ(tileOf(nearer).verticalLevel(), 0);
    EXPECT_EQ(tileOf(far).verticalLevel(), 1);
    EXPECT_GT(tileOf(nearer).transformScale(), tileOf(far).transformScale());
    // The farther tile climbs one level, is smaller, and sits wholly above the nearer one.
    EXPECT_LT(tileOf(far).frame().maxY(), tileOf(nearer).frame().minY());
}

// A see-through tile shows the picture behind it, never the tiles it covers.
TEST_F(ARViewControllerTest, ATileInFrontHidesTheTilesItCovers)
{
    auto far = annotate(300, 0), nearer = annotate(100, 0);
    ar->setAnnotations({nearer, far});
    ar->setHeading(0);
    window.layoutIfNeeded();
    // The nearer tile becomes half-transparent white, so whatever is beneath it could show
    // through.
    tileOf(nearer).setBackgroundColor(Color::white(1, 0.5));
    auto shown = [&](const std::shared_ptr<ARAnnotation>& a) {
        const ARAnnotationView& tile = tileOf(a);
        return QRectF(tile.frame().x(), tile.frame().y(), tile.frame().width() * tile.transformScale(),
                      tile.frame().height() * tile.transformScale());
    };
    // The two scaled tiles must overlap on screen; otherwise the pixel comparison below proves
    // nothing.
    const QRectF overlap = shown(nearer).intersected(shown(far));
    ASSERT_FALSE(overlap.isEmpty());
    const int x = int(overlap.center().x()), y = int(overlap.center().y());

    tileOf(far).setBackgroundColor(Color::black());
    const QColor covering = OffscreenRenderer::render(window, 1).pixelColor(x, y);
    tileOf(far).setBackgroundColor(std::nullopt);
    const QColor alone = OffscreenRenderer::render(window, 1).pixelColor(x, y);
    // If the far tile showed through the nearer one, painting it black would darken this pixel.
    // Lightness within 0.02 between the two renders means it does not show.
    EXPECT_NEAR(covering.lightnessF(), alone.lightnessF(), 0.02);
    // The pixel stays bright, so the half-white nearer tile is what covers it.
    EXPECT_GT(alone.lightnessF(), 0.6);
}

// Until a position comes the tiles have nowhere to stand: the view says why.
TEST(ARViewControllerStatusTest, SaysItWaitsForAPositionThenThatNoneCame)
{
    // A source that keeps every request pending instead of answering, so the controller waits
    // until the test fails a request itself.
    class HeldSource : public LocationSource {
    public:
        HeldSource() : LocationSource(AuthorizationStatus::authorizedWhenInUse) {}
        std::vector<std::shared_ptr<LocationRequest>> pending;

    protected:
        void start(const std::shared_ptr<LocationRequest>& request) override { pending.push_back(request); }
    };
    auto held = std::make_shared<HeldSource>();
    auto ar = std::make_shared<ARViewController>();
    ar->setLocationSource(held);
    Window window;
    window.setRootViewController(ar);
    window.makeKeyAndVisible();
    // The text of a label on screen, if any.
    std::function<std::optional<QString>(const View&)> textIn = [&](const View& v) -> std::optional<QString> {
        if (v.isHidden())
            return std::nullopt;
        if (auto* label = dynamic_cast<const Label*>(&v); label && !label->text().isEmpty())
            return label->text();
        for (const auto& child : v.subviews())
            if (auto text = textIn(*child))
                return text;
        return std::nullopt;
    };
    auto shownText = [&] {
        // Lays out first so the status label matches the current state.
        window.layoutIfNeeded();
        return textIn(*ar->view());
    };
    // Showing the controller makes exactly one request.
    ASSERT_EQ(held->pending.size(), 1u);
    EXPECT_EQ(ar->statusText(), ARViewController::waitingText);
    EXPECT_EQ(shownText(), ARViewController::waitingText);

    // A timeout failure of the pending request switches the status to noPositionText.
    held->pending.front()->fail(LocationError{LocationError::Code::timeout});
    EXPECT_EQ(shownText(), ARViewController::noPositionText);

    // A source that delivers a position clears the status, and no label text remains on screen.
    ar->setLocationSource(std::make_shared<FixedLocationSource>(here));
    ASSERT_TRUE(runMainLoopUntil([&] { return ar->userLocation().has_value(); }));
    EXPECT_EQ(ar->statusText(), std::nullopt);
    EXPECT_EQ(shownText(), std::nullopt);
}

TEST_F(ARViewControllerTest, WithoutACameraTheDrawnHorizonIsBehindTheTiles)
{
    // The checks below only hold when no camera picture replaces the drawn horizon.
    if (CameraFeed::isCameraAvailable())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_FALSE(ar->showsCameraPicture());
    window.layoutIfNeeded();
    // The pixel positions read below are window points, taken from a render at 1.
    const QImage shot = OffscreenRenderer::render(window, 1);
    const int bottom = shot.height() - 5;
    const int horizon = int(ARPresenter::horizonY(window.bounds().height()));
    // Each colour channel must match within 0.05.
    auto near = [](QColor a, const Color& b) {
        return std::abs(a.redF() - b.red) < 0.05 && std::abs(a.greenF() - b.green) < 0.05 && std::abs(a.blueF() - b.blue) < 0.05;
    };
    // The samples are 3 points above and below the horizon line and 5 points from the bottom, all
    // at x = 5.
    EXPECT_TRUE(near(shot.pixelColor(5, horizon - 3), HorizonView::skyAtHorizon));
    EXPECT_TRUE(near(shot.pixelColor(5, horizon + 3), HorizonView::groundAtHorizon));
    EXPECT_TRUE(near(shot.pixelColor(5, bottom), HorizonView::groundBottom));
}

TEST_F(ARViewControllerTest, ItsCloseButtonDismissesItUnlessSwitchedOff)
{
    auto presented = std::make_shared<ARViewController>();
    presented->setLocationSource(std::make_shared<FixedLocationSource>(here));
    ar->present(presented, false);
    window.layoutIfNeeded();
    ASSERT_FALSE(presented->closeButton()->isHidden());
    TouchDriver(window).tap(TouchDriver::centerOf(*presented->closeButton()));
    // Tapping the presented controller's close button dismisses it, so `ar` presents nothing any
    // more.
    EXPECT_EQ(ar->presentedViewController(), nullptr);

    ar->uiOptions.closeButtonEnabled = false;
    // Changing the option takes effect only after a new layout.
    ar->view()->setNeedsLayout();
    window.layoutIfNeeded();
    EXPECT_TRUE(ar->closeButton()->isHidden());
}

TEST(ARViewControllerAvailabilityTest, OnlyAMissingWayToThePositionMakesItUnavailable)
{
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("track.nmea"));
    {
        QFile file(track);
        // Creates an empty track file that exists on disk; the third case points at a file that
        // does not exist.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        QStringList arguments;
        bool available;
    };
    for (const Case& c : {Case{{"--location", "45,7"}, true}, Case{{"--location-nmea", track}, true},
                          Case{{"--location-nmea", dir.filePath(QStringLiteral("missing.nmea"))}, false}}) {
        // configure accepts all three argument sets, including the missing file, so only
        // checkAvailability reports the missing way to a position.
        ASSERT_FALSE(LocationSources::configure(c.arguments));
        const auto error = ARViewController::checkAvailability();
        // An error is returned exactly when the case should be unavailable.
        EXPECT_EQ(!error, c.available) << c.arguments.join(u' ').toStdString();
        if (error) {
            // Any error carries the controller's domain and a non-empty description.
            EXPECT_EQ(error->domain, ARViewController::errorDomain);
            EXPECT_FALSE(error->userInfo.value(QStringLiteral("description")).toString().isEmpty());
        }
    }
    LocationSources::resetForTesting();
}

// The view shares the run's one source: opened after a fix came (from the
// location service, a map or an earlier visit), it starts from that fix.
TEST(ARViewControllerSharedSourceTest, OpenedLateItShowsTheLastFixAtOnce)
{
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--location"), QStringLiteral("45,7")}));
    bool fixed = false;
    // Waits until the shared source has delivered a position before any AR view exists.
    LocationSources::shared()->requestLocation(5000, [&](const Location&) { fixed = true; }, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return fixed; }));

    auto ar = std::make_shared<ARViewController>();
    Window window;
    window.setRootViewController(ar);
    window.makeKeyAndVisible();
    // Checked without running the main loop: the controller takes the shared source's last
    // position as soon as it is shown.
    ASSERT_TRUE(ar->userLocation().has_value());
    EXPECT_DOUBLE_EQ(ar->userLocation()->latitude, 45);
    EXPECT_EQ(ar->statusText(), std::nullopt);
    LocationSources::resetForTesting();
}
