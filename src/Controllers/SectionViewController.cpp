/*
 * Builds the layout shared by all section screens and adjusts it for the keyboard, rotation and
 * the section's timer. loadView creates the views in a fixed order, because each one is tied to
 * views built before it: status strip, header container, then, for a section, top bars, bottom
 * bars, banner, background with floating images, and the scroll content. Keyboard notifications
 * move the bottom bars' bottom constraint and the content's room constraint, and the priorities
 * below decide what gives way. viewWillAppear forces the section's orientation, or for automatic
 * sections subscribes to rotation. viewDidAppear schedules the section's timer action, and
 * viewWillDisappear cancels it.
 */
#include "Controllers/SectionViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Factories/ShadingFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Window.h"
#include "Views/Bars/BarStack.h"
#include "Views/Header/HeaderView.h"

#include <QElapsedTimer>
#include <QRectF>
#include <algorithm>

namespace player {

using platform::ConstraintMaker;
using platform::LayoutPriority;
using platform::View;

namespace {

// Height used when a keyboard notification carries no end frame as a QRectF or QRect.
constexpr double defaultKeyboardHeight = 150;
// Under the keyboard's pressure the header gives up height before the content
// gives up the room of the input being edited, and that before the status strip
// or the top bars move.
constexpr float headerGivesWay = 700;
constexpr float contentRoom = 740;

bool deviceIsPortrait()
{
    return platform::Device::current().orientation() == platform::DeviceOrientation::portrait;
}

bool deviceIsLandscape()
{
    const auto o = platform::Device::current().orientation();
    return o == platform::DeviceOrientation::landscapeLeft || o == platform::DeviceOrientation::landscapeRight;
}

// The header's container cuts off at its bottom what the keyboard leaves too
// little room for, and nothing else: a header still loading has no height, and
// the wheel turning on its top edge must stay in sight.
class HeaderContainerView : public View {
public:
    // Clips only when a subview's bottom passes the container's height by more than half a point.
    // With a height of 120, a bottom at 120.3 leaves clipping off and a bottom at 121 turns it on,
    // so rounding alone never hides the wheel on the top edge.
    void layoutSubviews() override
    {
        View::layoutSubviews();
        bool squeezed = false;
        for (const auto& subview : subviews())
            squeezed = squeezed || subview->frame().maxY() > bounds().height() + 0.5;
        setClipsToBounds(squeezed);
    }
};

} // namespace

SectionViewController::SectionViewController(std::shared_ptr<Section> section)
    : section(std::move(section))
{
}

SectionViewController::~SectionViewController()
{
    // Removes every observation made with this screen as observer, both the keyboard ones from
    // loadView and the rotation one from viewWillAppear. Their callbacks capture this, so they
    // must go with it.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

double SectionViewController::statusBarHeight()
{
    return deviceIsPortrait() ? Constants::Sizes::statusBarHeight : Constants::Sizes::statusBarLandscapeHeight();
}

void SectionViewController::loadView()
{
    // Times the whole build for the debug line at the end.
    QElapsedTimer elapsed;
    elapsed.start();

    platform::ViewController::loadView();
    View* root = view().get();
    std::optional<platform::Color> rootColor;
    // A negative shading index means no shading; rootColor then stays empty, and that empty value
    // is what the root receives.
    if (const auto style = Section::defaultStyle(); style && style->backgroundShading >= 0)
        rootColor = ShadingManager::sharedInstance().shading(style->backgroundShading)->color();
    root->setBackgroundColor(rootColor);

    // The order matters: the header container hangs below the status strip, the top bars below the
    // header, the banner above the bottom bars, and the background and content between both bar
    // containers.
    buildStatusBar(root);
    buildHeader(root);
    // Without a section there are no bar containers for the rest to hang on.
    if (section) {
        buildTopBars(root);
        buildBottomBars(root);
        buildBanner(root);
        buildBackground(root);
        buildFloatingImages();
        buildContent(root);
        // The content is added after the bars and the background is inserted at index 0, so
        // without this step the scroll view would cover the bars.
        root->bringSubviewToFront(topBarsContainerView.get());
        root->bringSubviewToFront(bottomBarsContainerView.get());
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, platform::Keyboard::willShowNotification, platform::ObserverQueue::posting,
                       [this](const platform::Notification& n) { keyboardWillShow(n); });
    center.addObserver(this, platform::Keyboard::willHideNotification, platform::ObserverQueue::posting,
                       [this](const platform::Notification& n) { keyboardWillHide(n); });

    const QString name = section && section->sectionName ? *section->sectionName : QStringLiteral("-");
    LOG_DEBUG(QStringLiteral("Load section ") + name + QStringLiteral(" takes ")
              + QString::number(double(elapsed.nsecsElapsed()) / 1e9, 'f', 6) + QStringLiteral(" seconds"));
}

void SectionViewController::buildStatusBar(View* root)
{
    // On devices with a sensor housing the strip ends at the safe area's top. Elsewhere it has a
    // fixed height, which deviceScreenRotated later updates. All its ties are at defaultHigh, so
    // they yield to required constraints.
    statusBarView = std::make_shared<View>();
    statusBarView->setBackgroundColor(platform::Color::black());
    root->addSubview(statusBarView);
    statusBarView->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalTo(root).priority(LayoutPriority::defaultHigh);
        if (platform::Device::current().hasSensorHousing())
            statusBarConstraint_ = make.bottom()
                                       .equalTo(root->safeAreaLayoutGuide()->topAnchor())
                                       .priority(LayoutPriority::defaultHigh)
                                       .constraint();
        else
            statusBarConstraint_ =
                make.height().equalTo(statusBarHeight()).priority(LayoutPriority::defaultHigh).constraint();
    });
}

void SectionViewController::buildHeader(View* root)
{
    headerContainerView = std::make_shared<HeaderContainerView>();
    root->addSubview(headerContainerView);
    headerContainerView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(statusBarView->bottomAnchor());
        make.left().right().equalTo(root);
    });
    // A header is only added when the section has one. Its bottom tie at headerGivesWay lets the
    // keyboard squeeze it before the content room breaks.
    if (section && section->header) {
        auto header = std::make_shared<HeaderView>(section->header);
        headerContainerView->addSubview(header);
        header->makeConstraints([](ConstraintMaker& make) {
            make.top().left().right().equalToSuperview();
            make.bottom().equalToSuperview().priority(headerGivesWay);
        });
    }
}

void SectionViewController::buildTopBars(View* root)
{
    topBarsContainerView = std::make_shared<View>();
    View* container = topBarsContainerView.get();
    // When stackBars returns a view, the container's bottom follows that view's bottom. When it
    // returns null, the container is tied only at its top and sides.
    View* previous = stackBars(container, section->topBars, BarStackEdge::top);
    root->addSubview(topBarsContainerView);
    container->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(headerContainerView->bottomAnchor());
        make.left().right().equalTo(root);
        if (previous)
            make.bottom().equalTo(previous->bottomAnchor()).priority(LayoutPriority::defaultHigh);
    });
}

void SectionViewController::buildBottomBars(View* root)
{
    bottomBarsContainerView = std::make_shared<View>();
    View* container = bottomBarsContainerView.get();
    View* previous = stackBars(container, section->bottomBars, BarStackEdge::bottom);
    root->addSubview(bottomBarsContainerView);
    container->makeConstraints([&](ConstraintMaker& make) {
        // The keyboard handlers move this constraint's offset. It is tied to the safe area's
        // bottom on sensor-housing devices and to the root's bottom otherwise.
        if (platform::Device::current().hasSensorHousing())
            bottomContentScrollConstraint = make.bottom().equalTo(root->safeAreaLayoutGuide()->bottomAnchor()).constraint();
        else
            bottomContentScrollConstraint = make.bottom().equalTo(root->bottomAnchor()).constraint();
        make.left().right().equalTo(root);
        // With no bottom bars, the top is tied to the container's own bottom, which gives it zero
        // height.
        make.top()
            .equalTo(previous ? previous->topAnchor() : container->bottomAnchor())
            .priority(LayoutPriority::defaultHigh);
    });
}

void SectionViewController::buildBanner(View* root)
{
    bannerContainerView = std::make_shared<View>();
    root->addSubview(bannerContainerView);
    bannerContainerView->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalTo(root);
        make.bottom().equalTo(bottomBarsContainerView->topAnchor());
    });
}

void SectionViewController::buildBackground(View* root)
{
    // A negative shading index passes null to the factory. The background is inserted at index 0
    // so it lies behind every other subview, and it clips the floating images to its bounds.
    backgroundView = section->backgroundShading >= 0
                         ? ShadingFactory::shadingView(ShadingManager::sharedInstance().shading(section->backgroundShading))
                         : ShadingFactory::shadingView(nullptr);
    backgroundView->setClipsToBounds(true);
    root->insertSubview(backgroundView, 0);
    backgroundView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(topBarsContainerView->bottomAnchor());
        make.left().right().equalTo(root);
        make.bottom().equalTo(bottomBarsContainerView->topAnchor());
    });
}

void SectionViewController::buildFloatingImages()
{
    View* background = backgroundView.get();
    std::vector<std::pair<std::shared_ptr<View>, std::shared_ptr<ImageElement>>> images;
    // Null entries and elements the factory makes no view for are skipped.
    for (const auto& image : section->imageElements)
        if (auto imageView = image ? ElementFactory::elementView(image) : nullptr)
            images.emplace_back(std::move(imageView), image);
    // One picture is placed by its own vertical alignment; several stack from the top.
    const bool single = section->imageElements.size() == 1;
    View* previous = nullptr;
    // Named, not bound: clang 14 can't capture a structured binding.
    for (const auto& entry : images) {
        const auto& imageView = entry.first;
        const auto& image = entry.second;
        background->addSubview(imageView);
        imageView->makeConstraints([&](ConstraintMaker& make) {
            switch (image->parentAlignment.horizontal) {
            case HorizontalAlignment::left:
                make.left().equalTo(background);
                make.right().lessThanOrEqualTo(background);
                break;
            case HorizontalAlignment::center:
                make.left().greaterThanOrEqualTo(background);
                make.centerX().equalTo(background);
                make.right().lessThanOrEqualTo(background);
                break;
            case HorizontalAlignment::right:
                make.right().equalTo(background);
                make.left().greaterThanOrEqualTo(background);
                break;
            }
            // The width is a percentage of the background: a perWidth of 50 gives half its width.
            make.width().equalTo(background).multipliedBy(double(image->perWidth) / 100.0);
            if (single) {
                switch (image->parentAlignment.vertical) {
                case VerticalAlignment::top: make.top().equalTo(background); break;
                case VerticalAlignment::middle: make.centerY().equalTo(background); break;
                case VerticalAlignment::bottom: make.bottom().equalTo(background); break;
                }
            } else {
                // The first picture starts at the background's top, and each later one starts at
                // the previous one's bottom.
                make.top().equalTo(previous ? previous->bottomAnchor() : background->topAnchor());
            }
        });
        previous = imageView.get();
    }
}

void SectionViewController::buildContent(View* root)
{
    contentScrollView = std::make_shared<platform::ScrollView>();
    root->addSubview(contentScrollView);
    contentScrollView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(topBarsContainerView->bottomAnchor());
        make.left().right().equalTo(root->safeAreaLayoutGuide());
        make.bottom().equalTo(bannerContainerView->topAnchor());
        // Lets everything nothing else gives a height collapse to zero.
        make.height().equalTo(root).priority(LayoutPriority::medium);
        // The room starts at 0. keyboardWillShow raises it to the height of the input being
        // edited, so the content keeps at least that height at priority 740.
        contentRoomConstraint_ = make.height().greaterThanOrEqualTo(0.0).priority(contentRoom).constraint();
    });
    // Insets and offset start at zero and are not adjusted automatically, so only the constraints
    // above decide where the content sits.
    contentScrollView->setContentInset({});
    contentScrollView->setContentOffset({});
    contentScrollView->setCanCancelContentTouches(true);
    setAutomaticallyAdjustsScrollViewInsets(false);
}

unsigned SectionViewController::supportedInterfaceOrientations() const
{
    using Mask = platform::InterfaceOrientationMask;
    // A screen without a section is portrait only. The return after the switch covers any
    // orientation value the cases do not name.
    if (!section)
        return Mask::portrait;
    switch (section->orientation) {
    case SectionOrientation::portrait: return Mask::portrait;
    case SectionOrientation::landscape: return Mask::landscape;
    case SectionOrientation::automatic: return Mask::allButUpsideDown;
    }
    return Mask::portrait;
}

void SectionViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    if (!section)
        return;
    // Any orientation that is not landscape left or right, such as face up, counts as not
    // landscape here.
    const bool landscape = deviceIsLandscape();
    auto& device = platform::Device::current();
    switch (section->orientation) {
    case SectionOrientation::portrait:
        if (landscape) {
            device.setOrientation(platform::DeviceOrientation::portrait);
            platform::ViewController::attemptRotationToDeviceOrientation();
        }
        break;
    case SectionOrientation::landscape:
        if (!landscape) {
            // Home button on the right.
            device.setOrientation(platform::DeviceOrientation::landscapeLeft);
            platform::ViewController::attemptRotationToDeviceOrientation();
        }
        break;
    case SectionOrientation::automatic:
        // One observation is enough: a second would only repeat the same update.
        if (!observesRotation_) {
            observesRotation_ = true;
            platform::NotificationCenter::defaultCenter().addObserver(
                this, platform::Device::orientationDidChangeNotification, platform::ObserverQueue::posting,
                [this](const platform::Notification&) { deviceScreenRotated(); });
        }
        break;
    }
}

void SectionViewController::viewDidAppear(bool animated)
{
    platform::ViewController::viewDidAppear(animated);
    if (!section || !section->timerAction)
        return;
    // Seconds become milliseconds with truncation: 2.5 gives 2500, and 0.0004 gives 0.
    const int milliseconds = int(section->timerTime * 1000.0f);
    // The work item holds a weak reference, so a screen released before the timer fires is not
    // kept alive and its action is skipped. shared_from_this requires this screen to be owned by a
    // shared_ptr.
    std::weak_ptr<SectionViewController> self = std::static_pointer_cast<SectionViewController>(shared_from_this());
    auto action = section->timerAction;
    // Each appearance replaces any pending timer, so only one action is ever scheduled at a time.
    if (timer_)
        timer_->cancel();
    timer_ = std::make_shared<platform::DispatchWorkItem>([self, action] {
        if (auto screen = self.lock())
            screen->handle(action);
    });
    platform::DispatchQueue::main().asyncAfter(milliseconds, timer_);
}

void SectionViewController::viewWillDisappear(bool animated)
{
    platform::ViewController::viewWillDisappear(animated);
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

double SectionViewController::keyboardHeight(const platform::Notification& notification)
{
    const QVariant frame = notification.userInfo.value(platform::Keyboard::frameEndUserInfoKey);
    if (frame.typeId() == QMetaType::QRectF)
        return frame.toRectF().height();
    if (frame.typeId() == QMetaType::QRect)
        return frame.toRect().height();
    return defaultKeyboardHeight;
}

void SectionViewController::keyboardWillShow(const platform::Notification& notification)
{
    double height = keyboardHeight(notification);
    // The keyboard stands on the window's bottom edge; where the bottom area is
    // tied to the safe area, the strip below that is already under the keyboard.
    if (platform::Device::current().hasSensorHousing())
        if (View* root = viewIfLoaded())
            height = std::max(0.0, height - root->safeAreaInsets().bottom);
    // The input being edited in the content, if it is there, must still fit above the keyboard.
    double room = 0;
    auto* window = this->window();
    // The room stays 0 unless the first responder lies inside the content scroll view; then it is
    // that input's own height.
    if (View* input = window ? window->firstResponder() : nullptr;
        input && contentScrollView && input->isDescendant(contentScrollView.get()))
        room = input->bounds().height();
    auto constraint = bottomContentScrollConstraint;
    auto roomConstraint = contentRoomConstraint_;
    // The constraints and numbers are copied into the block, which runs on a later turn of the
    // main queue. Both offsets change in one 0.2-second animation, and the offset of -height lifts
    // the bottom bars by the keyboard's height.
    platform::DispatchQueue::main().async([constraint, roomConstraint, height, room] {
        if (constraint)
            platform::animateViews(0.2, [&] {
                constraint->updateOffset(-height);
                if (roomConstraint)
                    roomConstraint->updateOffset(room);
            });
    });
}

void SectionViewController::keyboardWillHide(const platform::Notification&)
{
    auto constraint = bottomContentScrollConstraint;
    auto roomConstraint = contentRoomConstraint_;
    // Both offsets return to 0 in the same kind of deferred animation, whatever they were raised
    // to.
    platform::DispatchQueue::main().async([constraint, roomConstraint] {
        if (constraint)
            platform::animateViews(0.2, [&] {
                constraint->updateOffset(0);
                if (roomConstraint)
                    roomConstraint->updateOffset(0);
            });
    });
}

// Only observed for automatic sections. It resets the fixed strip's height to the value for the
// new orientation.
void SectionViewController::deviceScreenRotated()
{
    // The constraint kind was chosen at load time by the device model, which does not change.
    if (statusBarConstraint_ && !platform::Device::current().hasSensorHousing())
        statusBarConstraint_->updateOffset(statusBarHeight());
}

void SectionViewController::handle(const std::shared_ptr<Action>& action)
{
    // Every action, including the timer's, goes to the shared ActionManager.
    ActionManager::sharedInstance().handle(action);
}

} // namespace player
