/*
 * Runs the look-around screen. It builds a root view with a tile layer, a compass strip, a close
 * button and a status box, over a camera picture or, when there is no camera or it fails, a
 * horizon. A location source feeds the user's position: each fix updates the status, restacks
 * tiles by distance, may face the nearest annotation and asks for layout. Each layout pass of the
 * root view calls placeAnnotationViews, which gets frames from the presenter and applies them to
 * every tile and its backing. Location callbacks carry a generation number, so answers to a
 * request that has been replaced are dropped.
 */
#include "Platform/UI/AR/ARViewController.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Location/Geodesy.h"
#include "Platform/Location/LocationSource.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/UI/AR/CameraFeed.h"
#include "Platform/UI/AR/CompassStripView.h"
#include "Platform/UI/AR/HorizonView.h"
#include "Platform/UI/KeyInput.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Layout/LayoutPriority.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/TapGestureRecognizer.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace platform {

namespace {

// Process-wide, not per controller; it is read and written only through the two static accessors
// below.
std::atomic<bool> simulated{false};

constexpr double closeButtonSize = 32;

} // namespace

const QString ARViewController::errorDomain = QStringLiteral("ARViewController");
const QString ARViewController::waitingText = QStringLiteral("Waiting for your position…");
const QString ARViewController::noPositionText = QStringLiteral("Your position could not be found. Still trying…");

// Lays the tiles out after each layout pass and turns with the arrow keys.
class ARViewController::RootView : public View, public KeyInput {
public:
    explicit RootView(ARViewController* owner) : owner_(owner) {}
    void layoutSubviews() override
    {
        // The base layout runs first, so tileLayer_ has its final bounds when the presenter reads
        // them.
        View::layoutSubviews();
        if (owner_)
            owner_->placeAnnotationViews();
    }
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override
    {
        // Arrows with Ctrl, Alt or Meta are declined, so those combinations do not turn the view
        // and stay available to other handlers.
        if (!owner_ || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        if (key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        // Left turns the heading by a negative amount, and setHeading normalises the result.
        owner_->turn(key == Qt::Key_Left ? -keyTurnDegrees : keyTurnDegrees);
        return true;
    }
    // The controller goes first when it is released before its view.
    ARViewController* owner_;
};

class ARViewController::CloseButton : public View {
public:
    CloseButton() { setBackgroundColor(std::nullopt); }
    void draw(Painter& painter, const Rect&) override
    {
        const Rect b = bounds();
        painter.setFillColor(Color::white(0, 0.5));
        painter.fillEllipse(b);
        painter.setStrokeColor(Color::whiteColor());
        painter.setLineWidth(2);
        painter.setLineCap(Painter::LineCap::round);
        // The cross is inset by 0.32 of the width on each side; on a 32-point button that is about
        // 10 points in.
        const double inset = b.width() * 0.32;
        painter.beginPath();
        painter.moveTo(Point(b.minX() + inset, b.minY() + inset));
        painter.lineTo(Point(b.maxX() - inset, b.maxY() - inset));
        painter.moveTo(Point(b.maxX() - inset, b.minY() + inset));
        painter.lineTo(Point(b.minX() + inset, b.maxY() - inset));
        painter.strokePath();
    }
    Size intrinsicContentSize() const override { return {closeButtonSize, closeButtonSize}; }
};

// Draws the part of the picture that lies under its tile, at the picture's
// own scale whatever the tile's.
class ARViewController::TileBacking : public View {
public:
    explicit TileBacking(ARViewController* owner) : owner_(owner)
    {
        setUserInteractionEnabled(false);
        setBackgroundColor(std::nullopt);
        setClipsToBounds(true);
    }
    void draw(Painter& painter, const Rect&) override
    {
        View* picture = owner_ ? owner_->backdrop_.get() : nullptr;
        // A zero scale would make the inverse scale below divide by zero, and the backing has
        // nothing to draw before the owner has a picture.
        if (!picture || transformScale() <= 0)
            return;
        painter.saveState();
        // Undoing the tile's scale and then shifting by the offset between the picture's frame and
        // this view's frame draws the part of the picture under the tile at the picture's own
        // size.
        painter.scale(1 / transformScale(), 1 / transformScale());
        painter.translate(picture->frame().x() - frame().x(), picture->frame().y() - frame().y());
        picture->draw(painter, picture->bounds());
        painter.restoreState();
    }

protected:
    // The picture moves under it between frames.
    bool keepsPainting() const override { return false; }

private:
    ARViewController* owner_;
};

std::optional<ARError> ARViewController::checkAvailability()
{
    if (LocationSources::canProvidePositions())
        return std::nullopt;
    // Code 1, with a description, is the only error this check returns.
    return ARError{errorDomain, 1,
                   {{QStringLiteral("description"), QStringLiteral("The position of this device cannot be found.")}}};
}

bool ARViewController::isRunningInSimulator()
{
    return simulated.load();
}

void ARViewController::setRunningInSimulatorForTesting(bool value)
{
    simulated.store(value);
}

ARViewController::ARViewController() = default;

ARViewController::~ARViewController()
{
    // The root view and its gesture closures can outlive the controller. Clearing owner_ makes
    // layout, keys, taps and drags do nothing afterwards.
    if (auto* root = dynamic_cast<RootView*>(viewIfLoaded()))
        root->owner_ = nullptr;
    // The failure handler captures this as a raw pointer, so both handlers are emptied before the
    // controller goes away.
    if (camera_) {
        camera_->setFrameHandler({});
        camera_->setFailureHandler({});
    }
}

void ARViewController::setDataSource(std::weak_ptr<ARDataSource> dataSource)
{
    dataSource_ = std::move(dataSource);
}

void ARViewController::setLocationSource(std::shared_ptr<LocationSource> source)
{
    locationSource_ = std::move(source);
    // Bumping the generation drops any answer still pending from the old source. listening_ is
    // reset so that requestLocation builds it again for the new source.
    ++locationGeneration_;
    listening_.reset();
    if (isAppearingOrVisible())
        requestLocation();
}

bool ARViewController::showsCameraPicture() const
{
    // Only a camera that exists, has not failed and still backs the screen counts; after
    // showHorizon the backdrop is a HorizonView and this is false.
    return camera_ && !camera_->hasFailed() && dynamic_cast<CameraPictureView*>(backdrop_.get());
}

void ARViewController::loadView()
{
    auto root = std::make_shared<RootView>(this);
    root->setBackgroundColor(Color::black());
    root->setClipsToBounds(true);
    setView(root);

    tileLayer_ = std::make_shared<View>();
    compass_ = std::make_shared<CompassStripView>();
    compass_->setFieldOfView(presenter_.fieldOfView);
    compass_->setHeading(heading_);
    auto close = std::make_shared<CloseButton>();
    closeButton_ = close;
    // The tile layer is added first, so the compass and close button stay above the tiles. The
    // backdrop is later inserted at index 0, beneath everything.
    for (const auto& v : {tileLayer_, std::static_pointer_cast<View>(compass_), closeButton_})
        root->addSubview(v);

    tileLayer_->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root.get()); });
    compass_->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().equalTo(root.get());
        make.height().equalTo(CompassStripView::height);
    });
    closeButton_->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(compass_->bottomAnchor()).offset(8);
        make.right().equalTo(root->rightAnchor()).offset(-8);
    });
    statusBox_ = std::make_shared<View>();
    statusBox_->setBackgroundColor(Color::white(0, 0.6));
    statusBox_->layer().setCornerRadius(8);
    statusBox_->setUserInteractionEnabled(false);
    statusLabel_ = std::make_shared<Label>();
    statusLabel_->setTextColor(Color::whiteColor());
    statusLabel_->setFont(Font::systemFont(15));
    statusLabel_->setTextAlignment(TextAlignment::center);
    statusLabel_->setNumberOfLines(0);
    root->addSubview(statusBox_);
    statusBox_->addSubview(statusLabel_);
    statusLabel_->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(statusBox_.get()).inset(10); });
    statusBox_->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(root.get());
        make.top().equalTo(closeButton_->bottomAnchor()).offset(16);
        make.left().greaterThanOrEqualTo(root->leftAnchor()).offset(24);
        make.right().lessThanOrEqualTo(root->rightAnchor()).offset(-24);
    });
    // Sets the box from whatever position is already known, showing the waiting text while none
    // is.
    updateStatus();

    // The closures capture the raw root view rather than the controller and check owner_ on each
    // call, so they go quiet once the destructor clears it.
    closeButton_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([root = root.get()](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::ended && root->owner_)
            root->owner_->dismiss(false);
    }));

    // Dragging the picture sideways turns the other way, as if pushing the world round.
    root->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([root = root.get()](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        if (!root->owner_ || (g.state() != GestureRecognizerState::began && g.state() != GestureRecognizerState::changed))
            return;
        const double width = root->bounds().width();
        const double dx = pan.translationInView(root).x;
        // Resetting the translation makes each callback's dx the movement since the previous one,
        // so turns add up instead of repeating. With a 60-degree field of view and a width of 300,
        // dragging 50 points right turns 10 degrees left.
        pan.setTranslation({}, root);
        if (width > 0)
            root->owner_->turn(-dx * root->owner_->presenter_.fieldOfView / width);
    }));

    camera_ = CameraFeed::makeDefault();
    if (camera_) {
        backdrop_ = std::make_shared<CameraPictureView>(camera_);
        // If the camera fails later, the picture is swapped for a horizon by showHorizon.
        camera_->setFailureHandler([this] { showHorizon(); });
        root->insertSubview(backdrop_, 0);
        backdrop_->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root.get()); });
    } else {
        showHorizon();
    }
    // Runs last, since the tiles go into tileLayer_ and measure against the presenter's tile
    // width.
    buildAnnotationViews();
}

void ARViewController::showHorizon()
{
    View* root = viewIfLoaded();
    // Returns when there is no view yet or the horizon is already shown, so repeated failures
    // build it only once.
    if (!root || dynamic_cast<HorizonView*>(backdrop_.get()))
        return;
    if (backdrop_)
        backdrop_->removeFromSuperview();
    backdrop_ = std::make_shared<HorizonView>();
    root->insertSubview(backdrop_, 0);
    backdrop_->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root); });
}

void ARViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (camera_)
        camera_->start();
    requestLocation();
}

void ARViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (camera_)
        camera_->stop();
    // Advancing the generation makes any pending answer, and the re-ask it would schedule, do
    // nothing once the view has gone.
    ++locationGeneration_;
    listening_.reset();
}

void ARViewController::requestLocation(bool again)
{
    // Falls back to the shared source when none was set.
    if (!locationSource_)
        locationSource_ = LocationSources::shared();
    if (!listening_)
        listening_.emplace(locationSource_);
    if (locationSource_->authorizationStatus() == AuthorizationStatus::notDetermined)
        locationSource_->requestAuthorization(AuthorizationStatus::authorizedWhenInUse);
    // Opened after a fix came, the view starts from it rather than waiting.
    if (!userLocation_ && isAuthorized(locationSource_->authorizationStatus()))
        if (const auto last = locationSource_->lastKnownLocation())
            takeLocation(*last);

    // Each request takes a new generation. Its callbacks act only if no later request,
    // disappearance or source change has replaced it.
    const quint64 generation = ++locationGeneration_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // After either answer the controller asks again after locationRefreshMs, but only if this
    // request is still the latest and the view is appearing or visible. The repeat passes
    // again=true, which asks in the background rather than now.
    auto askAgain = [weak, generation] {
        DispatchQueue::main().asyncAfter(locationRefreshMs, [weak, generation] {
            auto self = std::static_pointer_cast<ARViewController>(weak.lock());
            if (self && self->locationGeneration_ == generation && self->isAppearingOrVisible())
                self->requestLocation(true);
        });
    };
    locationSource_->requestLocation(
        locationTimeoutMs,
        [weak, generation, askAgain](const Location& location) {
            auto self = std::static_pointer_cast<ARViewController>(weak.lock());
            if (!self || self->locationGeneration_ != generation)
                return;
            self->takeLocation(location);
            askAgain();
        },
        [weak, generation, askAgain](const LocationError&, const std::optional<Location>&) {
            auto self = std::static_pointer_cast<ARViewController>(weak.lock());
            if (!self || self->locationGeneration_ != generation)
                return;
            // Nothing in this file clears locationFailed_; it only picks between the two texts
            // while no position is known.
            self->locationFailed_ = true;
            self->updateStatus();
            askAgain();
        },
        again ? LocationAsk::background : LocationAsk::now);
}

std::optional<QString> ARViewController::statusText() const
{
    // A known position hides the status, whatever later requests report.
    if (userLocation_)
        return std::nullopt;
    return locationFailed_ ? noPositionText : waitingText;
}

void ARViewController::takeLocation(const Location& location)
{
    userLocation_ = location;
    updateStatus();
    // Stacking by distance and facing the nearest both need the position just stored, so they run
    // after it is set.
    orderByDistance();
    faceNearestUnlessTurned();
    if (View* root = viewIfLoaded())
        root->setNeedsLayout();
}

void ARViewController::updateStatus()
{
    // Before loadView there is no box to update.
    if (!statusBox_)
        return;
    const auto text = statusText();
    statusBox_->setHidden(!text);
    statusLabel_->setText(text.value_or(QString()));
}

void ARViewController::setAnnotations(std::vector<std::shared_ptr<ARAnnotation>> annotations)
{
    annotations_ = std::move(annotations);
    // Null annotations are dropped, so the code below can call location() on every entry without
    // checking.
    std::erase(annotations_, nullptr);
    if (isViewLoaded())
        buildAnnotationViews();
}

std::shared_ptr<ARAnnotationView> ARViewController::annotationView(const ARAnnotation* annotation) const
{
    for (const Entry& e : entries_)
        if (e.annotation.get() == annotation)
            return e.view;
    return nullptr;
}

void ARViewController::buildAnnotationViews()
{
    // Old tiles and backings are removed before rebuilding, so calling this again does not leave
    // duplicates in the layer.
    for (const Entry& e : entries_) {
        e.view->removeFromSuperview();
        e.backing->removeFromSuperview();
    }
    entries_.clear();
    auto source = dataSource_.lock();
    for (const auto& annotation : annotations_) {
        // A tile from the data source is used when one is given; otherwise a bare ARAnnotationView
        // is used.
        std::shared_ptr<ARAnnotationView> tile = source ? source->viewForAnnotation(*this, annotation) : nullptr;
        if (!tile)
            tile = std::make_shared<ARAnnotationView>();
        tile->setAnnotation(annotation);
        // Tiles stay hidden until a placement with a known position shows them.
        tile->setHidden(true);
        // Measured before its frame is pinned: content held to an empty frame would break.
        tile->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto backing = std::make_shared<TileBacking>(this);
        backing->setHidden(true);
        // Each backing is added just before its tile, so it lies directly beneath it;
        // orderByDistance moves the two together.
        tileLayer_->addSubview(backing);
        tileLayer_->addSubview(tile);
        // Measured at the presenter's tileWidth, with the width required and the height as small
        // as fitting allows. The presenter later scales this stored size.
        const Size size = tile->systemLayoutSizeFitting({presenter_.tileWidth, 0}, LayoutPriority::required,
                                                        LayoutPriority::fittingSizeLevel);
        tile->setFrame(Rect(Point(), size));
        // From here on the frame is set directly on each placement, not by constraints.
        tile->setTranslatesAutoresizingMaskIntoConstraints(true);
        entries_.push_back({annotation, tile, backing, size});
    }
    orderByDistance();
    faceNearestUnlessTurned();
    view()->setNeedsLayout();
}

void ARViewController::orderByDistance()
{
    // Without a position, or with no tiles, the stacking is left as added.
    if (!userLocation_ || entries_.empty())
        return;
    std::vector<std::pair<double, const Entry*>> byDistance;
    for (const Entry& e : entries_)
        byDistance.emplace_back(surfaceDistance(*userLocation_, e.annotation->location()), &e);
    // Nearer tiles in front: the farthest goes to the front first, the nearest last.
    std::stable_sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Bringing each to the front in farthest-first order leaves the nearest on top. For distances
    // 50, 200 and 10, the order is 200, then 50, then 10.
    for (const auto& [distance, e] : byDistance) {
        tileLayer_->bringSubviewToFront(e->backing.get());
        tileLayer_->bringSubviewToFront(e->view.get());
    }
}

void ARViewController::placeAnnotationViews()
{
    // The close button follows uiOptions on every layout pass.
    closeButton_->setHidden(!uiOptions.closeButtonEnabled);
    if (!userLocation_) {
        for (const Entry& e : entries_) {
            e.view->setHidden(true);
            e.backing->setHidden(true);
        }
        return;
    }
    std::vector<ARPresenter::Item> items;
    items.reserve(entries_.size());
    for (const Entry& e : entries_)
        items.push_back({e.annotation->location(), e.size});
    // Items and placements share the order of entries_, so index i links a placement back to its
    // tile.
    const auto placements = presenter_.place(items, *userLocation_, heading_, tileLayer_->bounds().size);
    for (size_t i = 0; i < entries_.size(); ++i) {
        ARAnnotationView& tile = *entries_[i].view;
        const ARPresenter::Placement& p = placements[i];
        tile.distance_ = p.distance;
        tile.level_ = p.level;
        tile.setHidden(!p.visible);
        // The frame keeps the laid-out size, and the transform scale shrinks the tile to the size
        // the presenter placed.
        tile.setFrame(p.frame);
        tile.setTransformScale(p.scale);
        View& backing = *entries_[i].backing;
        backing.setHidden(!p.visible);
        backing.setFrame(p.frame);
        backing.setTransformScale(p.scale);
        // The backing copies the tile's corner radius and is redrawn, since the picture under it
        // changes with each placement.
        backing.layer().setCornerRadius(tile.layer().cornerRadius());
        backing.setNeedsDisplay();
    }
}

void ARViewController::faceNearestUnlessTurned()
{
    // Once the heading has been set by a drag, a key or setHeading, later fixes no longer change
    // it.
    if (turned_ || !userLocation_ || annotations_.empty())
        return;
    // On equal distances min_element keeps the first, so ties go to the earlier annotation.
    const auto nearest = std::min_element(annotations_.begin(), annotations_.end(), [&](const auto& a, const auto& b) {
        return surfaceDistance(*userLocation_, a->location()) < surfaceDistance(*userLocation_, b->location());
    });
    // This sets the heading without setting turned_, so a later fix can face the nearest
    // annotation again.
    heading_ = initialBearing(*userLocation_, (*nearest)->location());
    headingChanged();
}

void ARViewController::setHeading(double degrees)
{
    turned_ = true;
    // Any turn, including one from turn(), marks the heading as chosen and normalises it.
    heading_ = normalizedDegrees(degrees);
    headingChanged();
}

void ARViewController::turn(double degrees)
{
    setHeading(heading_ + degrees);
}

void ARViewController::headingChanged()
{
    // The compass and root view exist only after loadView; before that only heading_ changes.
    if (compass_)
        compass_->setHeading(heading_);
    if (View* root = viewIfLoaded())
        root->setNeedsLayout();
}

} // namespace platform
