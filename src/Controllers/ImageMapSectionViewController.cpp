/*
 * Shows an image map section. loadView puts an image view inside the inherited scroll view and
 * requests the section's picture asynchronously. It then lays route and area views over the
 * picture as subviews, placed in thousandths of its size. Tap recognizers lead to three handlers:
 * hideCallouts for the bare picture, areaTapped to open a single callout bubble beside an area,
 * and callAction to pass an area's action to handle.
 */
#include "Controllers/ImageMapSectionViewController.h"

#include "Managers/ResourceManager.h"
#include "Model/Resource/ImageResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Views/Maps/ImageMapViews.h"

#include <QCoreApplication>
#include <QThread>

namespace player {

using platform::ConstraintMaker;
using platform::LayoutPriority;

namespace {

// Wraps a callback in a recognizer that fires on a single tap. The picture, the areas and the
// callouts all use it.
std::shared_ptr<platform::TapGestureRecognizer> singleTap(std::function<void(platform::GestureRecognizer&)> action)
{
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    tap->addTarget(std::move(action));
    return tap;
}

// An action counts only when it is present and is not a no-operation. This decides whether an area
// or a callout gets a tap that runs it.
bool runnable(const std::shared_ptr<Action>& action)
{
    return action && action->actionType != ActionType::noOperation;
}

} // namespace

void ImageMapSectionViewController::loadView()
{
    SectionViewController::loadView();
    auto scroll = contentScrollView;
    if (!scroll)
        return;
    scroll->setBounces(false);

    auto map = imageMapSection();
    // A width under one screen (the file's -99 to 99, or less) would show nothing: one screen then.
    const double widthFactor = map && map->imageWidth >= 1 ? map->imageWidth : 1;
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setUserInteractionEnabled(true);
    scroll->addSubview(imageView_);
    // Pinned to every edge of the scroll view, the image view's size is the scrollable content.
    // For example, an imageWidth of 3 makes it three scroll views wide. Its height is set later,
    // from the picture's shape.
    imageView_->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().bottom().equalToSuperview();
        make.width().equalTo(scroll->widthAnchor()).multipliedBy(widthFactor);
    });

    // A negative resource index means there is no picture to load. Routes and areas are still laid
    // over the empty image view.
    if (map && map->imageResource >= 0) {
        auto resource = std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(map->imageResource));
        if (resource) {
            // Held weakly, so a picture that arrives after the view is gone does nothing.
            std::weak_ptr<platform::ImageView> picture = imageView_;
            // The picture is requested at the full map width: the screen width times widthFactor.
            resource->image(platform::Screen::main().bounds().width() * widthFactor,
                            [picture](bool success, ImageResource::Picture image) {
                                if (!success) {
                                    LOG_ERROR(QStringLiteral("No image to show on the map."));
                                    return;
                                }
                                auto apply = [picture, image] {
                                    auto view = picture.lock();
                                    if (!view)
                                        return;
                                    view->setImage(image);
                                    // For example, a 2000×1000 picture gives a ratio of 0.5, so
                                    // the height is half the width. A null or zero-width image
                                    // keeps ratio 1, which makes the view square.
                                    double ratio = 1;
                                    if (image && image->size().width > 0)
                                        ratio = image->size().height / image->size().width;
                                    view->makeConstraints([&](ConstraintMaker& make) {
                                        make.height().equalTo(view->widthAnchor()).multipliedBy(ratio);
                                    });
                                };
                                // Views are only touched on the main thread.
                                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                                    apply();
                                else
                                    platform::DispatchQueue::main().async(apply);
                            });
        }
    }

    // A tap on the picture itself closes any open callout.
    imageView_->addGestureRecognizer(singleTap([this](platform::GestureRecognizer&) { hideCallouts(); }));
    // Routes are added before areas, so area views are stacked above route views.
    drawRoutes();
    drawAreas();
}

void ImageMapSectionViewController::drawRoutes()
{
    auto map = imageMapSection();
    if (!map || !imageView_)
        return;
    platform::View* picture = imageView_.get();
    for (const auto& route : map->routes) {
        if (!route || route->steps.empty())
            continue;
        auto routeView = std::make_shared<ImageMapRouteView>(route);
        // The steps that give the box's left and top; nodeless ones count as 0.
        std::shared_ptr<ImageMapStep> leftmost = route->steps.front();
        std::shared_ptr<ImageMapStep> topmost = route->steps.front();
        auto x = [](const std::shared_ptr<ImageMapStep>& s) { return s && s->node ? s->node->position.x() : 0; };
        auto y = [](const std::shared_ptr<ImageMapStep>& s) { return s && s->node ? s->node->position.y() : 0; };
        for (const auto& step : route->steps) {
            if (x(step) < x(leftmost))
                leftmost = step;
            if (y(step) < y(topmost))
                topmost = step;
        }
        // A route whose leftmost or topmost step has no node is not shown. For example, with steps
        // at x 200, a nodeless step and x 400, the nodeless step counts as 0 and becomes the
        // leftmost, so the route is skipped.
        if (!leftmost || !leftmost->node || !topmost || !topmost->node)
            continue;
        imageView_->addSubview(routeView);
        const auto hi = routeView->max();
        const auto lo = routeView->min();
        const double s = ImageMapRouteView::nodeSize;
        // The box spans the route view's extent (max minus min, in thousandths), plus one node
        // size on each side. Its left and top are that fraction of the picture's right and bottom
        // edges, moved back by one node size. On a picture 1000 wide, a leftmost x of 200 puts the
        // box's left at 200 − s.
        routeView->makeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(picture->widthAnchor()).multipliedBy((hi.width - lo.width) / 1000.0).offset(2 * s);
            make.height().equalTo(picture->heightAnchor()).multipliedBy((hi.height - lo.height) / 1000.0).offset(2 * s);
            make.left().equalTo(picture->rightAnchor()).multipliedBy(x(leftmost) / 1000.0).offset(-s);
            make.top().equalTo(picture->bottomAnchor()).multipliedBy(y(topmost) / 1000.0).offset(-s);
        });
    }
}

void ImageMapSectionViewController::drawAreas()
{
    auto map = imageMapSection();
    if (!map || !imageView_)
        return;
    platform::View* picture = imageView_.get();
    // The loop index becomes the area view's tag. areaTapped and callAction use that tag to find
    // the area again, so the tags must follow the order of the areas list.
    for (size_t i = 0; i < map->areas.size(); ++i) {
        const auto& area = map->areas[i];
        auto areaView = std::make_shared<ImageMapAreaView>(area);
        areaView->setTag(int(i));
        imageView_->addSubview(areaView);
        // An area without a node is centred on the picture's bottom-right corner (1000 thousandths
        // each way). A null area also gets zero size.
        const double nodeX = area && area->node ? area->node->position.x() : 1000;
        const double nodeY = area && area->node ? area->node->position.y() : 1000;
        // For example, a node at (500, 250) centres the area at half the picture's width and a
        // quarter of its height. An area width of 100 makes it a tenth of the picture wide.
        areaView->makeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(picture->widthAnchor()).multipliedBy((area ? area->width : 0) / 1000.0);
            make.height().equalTo(picture->heightAnchor()).multipliedBy((area ? area->height : 0) / 1000.0);
            make.centerX().equalTo(picture->rightAnchor()).multipliedBy(nodeX / 1000.0);
            make.centerY().equalTo(picture->bottomAnchor()).multipliedBy(nodeY / 1000.0);
        });
        if (!area)
            continue;
        // An area with an image or text opens a callout. Only when it has neither does a runnable
        // action run directly on tap. An area with none of these gets no recognizer.
        if (area->image >= 0 || area->text)
            areaView->addGestureRecognizer(singleTap([this](platform::GestureRecognizer& tap) { areaTapped(tap); }));
        else if (runnable(area->action))
            areaView->addGestureRecognizer(singleTap([this](platform::GestureRecognizer& tap) { callAction(tap); }));
    }
}

void ImageMapSectionViewController::areaTapped(platform::GestureRecognizer& tapRecognizer)
{
    auto* tapped = dynamic_cast<ImageMapAreaView*>(tapRecognizer.view());
    auto map = imageMapSection();
    // Taps are ignored when the view is not an area view, or when its tag no longer indexes an
    // area.
    if (!tapped || !map || !imageView_ || tapped->tag() < 0 || size_t(tapped->tag()) >= map->areas.size())
        return;
    auto area = map->areas[size_t(tapped->tag())];
    // Earlier callouts are removed before the new one is added, so at most one is shown.
    hideCallouts();
    auto areaView = std::static_pointer_cast<ImageMapAreaView>(tapped->shared_from_this());
    auto callout = std::make_shared<ImageMapCalloutView>(areaView, ImageMapCalloutView::ArrowPosition::topRight);
    // The callout takes the area's tag, so a tap on it reaches the same area's action through
    // callAction.
    callout->setTag(tapped->tag());
    imageView_->addSubview(callout);

    platform::View* picture = imageView_.get();
    const platform::Point inPicture = tapRecognizer.locationInView(picture);
    // The high-priority bounds keep the callout 8 in from each edge of the picture. The
    // low-priority centring on the tap point gives way when the bubble would cross an edge.
    callout->makeConstraints([&](ConstraintMaker& make) {
        make.right().lessThanOrEqualToSuperview().offset(-8).priority(LayoutPriority::defaultHigh);
        make.bottom().lessThanOrEqualToSuperview().offset(-8).priority(LayoutPriority::defaultHigh);
        make.left().greaterThanOrEqualToSuperview().offset(8).priority(LayoutPriority::defaultHigh);
        make.top().greaterThanOrEqualToSuperview().offset(8).priority(LayoutPriority::defaultHigh);
        make.centerX().equalTo(picture->leftAnchor()).offset(inPicture.x).priority(LayoutPriority::defaultLow);
    });
    // The arrow sits at the tap's x within the area view.
    callout->setArrowX(tapRecognizer.locationInView(tapped).x);

    // The area's centre picks a quadrant of the picture. For example, on a 400×800 picture a
    // centre at (300, 100) is top-right: the arrow goes topRight and the callout hangs under the
    // area. Bottom quadrants put the callout above the area instead. If no quadrant contains the
    // centre, the callout keeps the topRight arrow it was built with and gets no vertical anchor.
    const platform::Point centre = tapped->center();
    const double w = picture->frame().size.width;
    const double h = picture->frame().size.height;
    using Arrow = ImageMapCalloutView::ArrowPosition;
    struct Quadrant {
        platform::Rect rect;
        Arrow arrow;
        bool below;
    };
    for (const Quadrant& q : {Quadrant{{0, 0, w / 2, h / 2}, Arrow::topLeft, true},
                              Quadrant{{w / 2, 0, w / 2, h / 2}, Arrow::topRight, true},
                              Quadrant{{0, h / 2, w / 2, h / 2}, Arrow::bottomLeft, false},
                              Quadrant{{w / 2, h / 2, w / 2, h / 2}, Arrow::bottomRight, false}}) {
        if (!q.rect.contains(centre))
            continue;
        callout->setArrowPosition(q.arrow);
        callout->makeConstraints([&](ConstraintMaker& make) {
            if (q.below)
                make.top().equalTo(tapped->bottomAnchor());
            else
                make.bottom().equalTo(tapped->topAnchor());
        });
        break;
    }
    // Only a runnable action makes the callout itself tappable.
    if (area && runnable(area->action))
        callout->addGestureRecognizer(singleTap([this](platform::GestureRecognizer& tap) { callAction(tap); }));
}

void ImageMapSectionViewController::callAction(platform::GestureRecognizer& tapRecognizer)
{
    // Serves both area views and callouts, since both carry the area's index as their tag.
    platform::View* tapped = tapRecognizer.view();
    auto map = imageMapSection();
    if (!tapped || !map || tapped->tag() < 0 || size_t(tapped->tag()) >= map->areas.size())
        return;
    auto area = map->areas[size_t(tapped->tag())];
    if (area && area->action)
        handle(area->action);
}

void ImageMapSectionViewController::hideCallouts()
{
    if (!imageView_)
        return;
    // Callouts are gathered first and removed in a second pass, so removal stays out of the scan
    // over subviews.
    std::vector<std::shared_ptr<platform::View>> callouts;
    for (const auto& sub : imageView_->subviews())
        if (std::dynamic_pointer_cast<ImageMapCalloutView>(sub))
            callouts.push_back(sub);
    for (const auto& callout : callouts)
        callout->removeFromSuperview();
}

} // namespace player
