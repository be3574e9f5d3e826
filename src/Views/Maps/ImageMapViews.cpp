/*
 * Draws the parts of an image map: tappable areas styled by their AreaStyle, routes drawn as a
 * line with step markers scaled to fit the view, and callouts. A callout is a shadowed bubble
 * whose arrow points at an area and which holds the area's picture and text. Colours come from
 * ShadingManager by shading index. Route and callout views set no background and redraw after
 * every layout, so what they paint always matches their current size. A callout's arrow x is given
 * in its area view's coordinates and converted only when drawn.
 */
#include "Views/Maps/ImageMapViews.h"

#include "Generated/Asset.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Shading/Shading.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Painter.h"

#include <QThread>
#include <QCoreApplication>

namespace player {

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// Gives none when the manager has no shading under the index, or that shading has no colour.
std::optional<Color> shadingColor(int index)
{
    auto shading = ShadingManager::sharedInstance().shading(index);
    return shading ? shading->color() : std::nullopt;
}

} // namespace

ImageMapAreaView::ImageMapAreaView(std::shared_ptr<ImageMapArea> a) : area(std::move(a))
{
    setBackgroundColor(std::nullopt);
    // A view without an area keeps only its clear background.
    if (!area)
        return;
    switch (area->style) {
    case AreaStyle::border:
        layer().setBorderColor(shadingColor(ImageMapSection::imageMapDefaultStyle().borderAreaShading));
        layer().setBorderWidth(2.0);
        break;
    // Half-transparent white lightens the map picture beneath the area, and the darken case's
    // black darkens it.
    case AreaStyle::lighten: setBackgroundColor(Color::white(1.0, 0.5)); break;
    case AreaStyle::darken: setBackgroundColor(Color::white(0.0, 0.5)); break;
    case AreaStyle::target: {
        auto target = std::make_shared<platform::ImageView>();
        // If the asset cannot be loaded, the target view stays empty but still fills the area.
        if (auto pixels = imageForAsset(Asset::targetArea))
            target->setImage(std::make_shared<platform::Image>(*pixels));
        target->setContentMode(platform::ContentMode::scaleAspectFit);
        addSubview(target);
        target->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        break;
    }
    // Hidden and switcher areas paint nothing.
    case AreaStyle::hidden:
    case AreaStyle::switcher: break;
    }
}

ImageMapRouteView::ImageMapRouteView(std::shared_ptr<ImageMapRoute> r) : route(std::move(r))
{
    setBackgroundColor(std::nullopt);
    setClipsToBounds(false);
    // With redraw, a bounds change makes draw run again instead of stretching the old drawing.
    setContentMode(platform::ContentMode::redraw);
}

namespace {

// Picks the best x and the best y over all steps, as chosen by better, and stores them in the
// extent's width and height. A missing step or node counts as coordinate 0. An empty or missing
// route gives a default extent. Example: steps at (10,40) and (30,20) give a max of {30,40} and a
// min of {10,20}.
template <typename Better>
ImageMapExtent extent(const ImageMapRoute* route, Better better)
{
    if (!route || route->steps.empty())
        return {};
    auto coordinate = [](const std::shared_ptr<ImageMapStep>& step, bool x) {
        if (!step || !step->node)
            return 0;
        return x ? step->node->position.x() : step->node->position.y();
    };
    // Starting from the first step means a single-step route gives that step's point as both max
    // and min.
    ImageMapExtent result{coordinate(route->steps[0], true), coordinate(route->steps[0], false)};
    for (const auto& step : route->steps) {
        if (better(coordinate(step, true), result.width))
            result.width = coordinate(step, true);
        if (better(coordinate(step, false), result.height))
            result.height = coordinate(step, false);
    }
    return result;
}

} // namespace

ImageMapExtent ImageMapRouteView::max() const
{
    return extent(route.get(), [](int a, int b) { return a > b; });
}

ImageMapExtent ImageMapRouteView::min() const
{
    return extent(route.get(), [](int a, int b) { return a < b; });
}

void ImageMapRouteView::layoutSubviews()
{
    View::layoutSubviews();
    setNeedsDisplay();
}

void ImageMapRouteView::draw(platform::Painter& painter, const Rect& rect)
{
    if (!route)
        return;
    // A margin of nodeSize is kept on each side, so markers at the extremes stay inside. Example:
    // width 200 and nodeSize 10 give an inner width of 180.
    const double innerWidth = rect.size.width - 2 * nodeSize;
    const double innerHeight = rect.size.height - 2 * nodeSize;
    std::optional<Color> shading = shadingColor(route->shading);
    // Without a shading, the line and markers are drawn in clear, which leaves them invisible.
    const Color color = shading ? *shading : Color::clear();
    painter.setLineWidth(4);
    painter.setStrokeColor(color);
    painter.setFillColor(color);

    const ImageMapExtent hi = max();
    const ImageMapExtent lo = min();
    const double dx = hi.width - lo.width;
    const double dy = hi.height - lo.height;
    // Nodes that share one coordinate sit in the middle of the view, where the screen centres it.
    auto pointOf = [&](const ImageMapNode& node) {
        // Example: with lo.width 10, hi.width 30, inner width 180 and nodeSize 10, a node at x 20
        // is drawn at 0.5 × 180 + 10 = 100.
        const double x = dx == 0 ? rect.size.width / 2 : (node.position.x() - lo.width) / dx * innerWidth + nodeSize;
        const double y =
            dy == 0 ? rect.size.height / 2 : (node.position.y() - lo.height) / dy * innerHeight + nodeSize;
        return Point(x, y);
    };

    painter.beginPath();
    bool started = false;
    // A hidden route only moves the pen, so the stroke draws no line, yet its step markers are
    // still drawn below.
    for (const auto& step : route->steps) {
        if (!step || !step->node)
            continue;
        const Point p = pointOf(*step->node);
        // The first drawn point starts the line, even when the first step had no node.
        if (!started)
            painter.moveTo(p);
        else if (route->style != RouteStyle::hidden)
            painter.lineTo(p);
        started = true;
    }
    painter.strokePath();

    // Markers are drawn after the stroke so they sit on top of the line.
    for (const auto& step : route->steps) {
        if (!step || !step->node)
            continue;
        const Point p = pointOf(*step->node);
        const Rect small(p.x - nodeSize / 2, p.y - nodeSize / 2, nodeSize, nodeSize);
        switch (step->style) {
        case StepStyle::hidden: break;
        case StepStyle::solid: painter.fillEllipse(small); break;
        // A strong step is an unfilled circle twice the marker size, drawn with the line width of
        // 4 set earlier.
        case StepStyle::strong: painter.strokeEllipse(Rect(p.x - nodeSize, p.y - nodeSize, 2 * nodeSize, 2 * nodeSize)); break;
        case StepStyle::outlined:
            painter.setFillColor(Color::whiteColor());
            painter.fillEllipse(small);
            // The route colour is restored so that later solid markers are filled with it, not
            // with white.
            painter.setFillColor(color);
            painter.strokeEllipse(small);
            break;
        }
    }
}

std::optional<ImageMapCalloutView::ArrowPosition> ImageMapCalloutView::arrowPositionFromRawValue(int raw)
{
    // Values 0 to 3 are cast straight to ArrowPosition; anything else gives none.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ArrowPosition>(raw);
}

ImageMapCalloutView::ImageMapCalloutView(std::shared_ptr<ImageMapAreaView> view, ArrowPosition position)
    : areaView(std::move(view)), arrowPosition_(position)
{
    // With no background, only the bubble and arrow painted by draw are seen, and the layer shadow
    // follows their shape.
    setBackgroundColor(std::nullopt);
    layer().setShadowColor(Color::black());
    layer().setShadowOffset({8, 8});
    layer().setShadowRadius(15);
    layer().setShadowOpacity(0.7);
    setContentMode(platform::ContentMode::redraw);

    containerView = std::make_shared<platform::View>();
    addSubview(containerView);
    imageView = std::make_shared<platform::ImageView>();
    imageView->setContentMode(platform::ContentMode::scaleAspectFit);
    imageView->setClipsToBounds(true);
    // The image view is added before the label. setupSubviews takes the container's first subview
    // as the one the label sits to the right of, and its last subview as the one that sets the
    // container's right edge.
    containerView->addSubview(imageView);
    label = std::make_shared<platform::Label>();
    label->setNumberOfLines(0);
    label->setTextColor(Color::whiteColor());
    containerView->addSubview(label);
    setupSubviews();
}

bool ImageMapCalloutView::arrowOnTop() const
{
    return arrowPosition_ == ArrowPosition::topLeft || arrowPosition_ == ArrowPosition::topRight;
}

void ImageMapCalloutView::setArrowPosition(ArrowPosition position)
{
    arrowPosition_ = position;
    setupSubviews();
}

void ImageMapCalloutView::setArrowX(double x)
{
    arrowX_ = x;
    setNeedsDisplay();
}

void ImageMapCalloutView::setupSubviews()
{
    const bool top = arrowOnTop();
    containerView->remakeConstraints([&](platform::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(radius);
        make.right().equalToSuperview().offset(-radius);
        // The container is inset by radius all round, plus arrowHeight on the arrow's side.
        // Example: with the arrow on top, radius 8 and arrowHeight 10 give a top offset of 18 and
        // a bottom offset of -8.
        make.top().equalToSuperview().offset(top ? arrowHeight + radius : radius);
        make.bottom().equalToSuperview().offset(-(top ? radius : arrowHeight + radius));
    });
    auto area = areaView ? areaView->area : nullptr;
    // Without an area, only the container is placed.
    if (!area)
        return;
    // A negative image index means the area has no picture, so the image view gets no constraints
    // here.
    if (area->image >= 0) {
        imageView->remakeConstraints([&](platform::ConstraintMaker& make) {
            make.top().bottom().left().equalToSuperview();
            make.width().lessThanOrEqualTo(100.0);
            make.height().lessThanOrEqualTo(100.0);
        });
        if (auto resource = std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(area->image))) {
            // The callback keeps only a weak reference, so a callout that is gone before the
            // picture arrives is neither kept alive nor touched.
            std::weak_ptr<platform::ImageView> target = imageView;
            resource->image(platform::Screen::main().bounds().width() * 0.9,
                            [target](bool success, ImageResource::Picture picture) {
                                if (!success)
                                    return;
                                auto apply = [target, picture] {
                                    if (auto view = target.lock())
                                        view->setImage(picture);
                                };
                                // Views are only touched on the main thread.
                                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                                    apply();
                                else
                                    platform::DispatchQueue::main().async(apply);
                            });
        }
    }
    if (area->text) {
        label->setText(*area->text);
        // With more than one subview, the label sits radius to the right of the first one;
        // otherwise it sits radius from the callout's left edge.
        platform::View* first = containerView->subviews().size() > 1 ? containerView->subviews().front().get() : nullptr;
        label->remakeConstraints([&](platform::ConstraintMaker& make) {
            make.top().bottom().equalToSuperview();
            if (first)
                make.left().equalTo(first->rightAnchor()).offset(radius);
            else
                make.left().equalTo(leftAnchor()).offset(radius);
        });
    }
    platform::View* last = containerView->subviews().back().get();
    containerView->makeConstraints([&](platform::ConstraintMaker& make) {
        // At defaultHigh priority, this right edge can give way to the required inset from the
        // superview.
        make.right().equalTo(last->rightAnchor()).offset(radius).priority(platform::LayoutPriority::defaultHigh);
    });
}

void ImageMapCalloutView::layoutSubviews()
{
    View::layoutSubviews();
    setNeedsDisplay();
}

void ImageMapCalloutView::draw(platform::Painter& painter, const Rect& rect)
{
    // The arrow's x is clamped so the triangle stays clear of the rounded corners. Example: in a
    // bubble 200 wide with arrowWidth 20 and radius 8, x stays between 28 and 172.
    double x = convertPointFrom(Point(arrowX_, 0), areaView.get()).x;
    if (x < rect.minX() + arrowWidth + radius)
        x = rect.minX() + arrowWidth + radius;
    else if (x > rect.maxX() - (arrowWidth + radius))
        x = rect.maxX() - (arrowWidth + radius);
    painter.setFillColor(calloutColor);
    painter.setStrokeColor(calloutColor);
    Rect bubble;
    painter.beginPath();
    if (arrowOnTop()) {
        // For a top arrow, the bubble starts arrowHeight down, and the triangle's base lies on its
        // top edge with the tip at y 0.
        bubble = Rect(rect.minX(), rect.minY() + arrowHeight, rect.size.width, rect.size.height - arrowHeight);
        const Rect box(x - arrowWidth / 2, 0, arrowWidth, arrowHeight);
        painter.moveTo({box.maxX(), box.maxY()});
        painter.lineTo({box.minX(), box.maxY()});
        painter.lineTo({box.midX(), box.minY()});
    } else {
        bubble = Rect(rect.minX(), rect.minY(), rect.size.width, rect.size.height - arrowHeight);
        // For a bottom arrow, the bubble is shortened by arrowHeight, and the triangle hangs below
        // it pointing down.
        const Rect box(x - arrowWidth / 2, bubble.maxY(), arrowWidth, arrowHeight);
        painter.moveTo({box.minX(), box.minY()});
        painter.lineTo({box.maxX(), box.minY()});
        painter.lineTo({box.midX(), box.maxY()});
    }
    painter.closePath();
    // The triangle and the bubble are filled and stroked in the same colour, so they read as one
    // shape.
    painter.drawPath(platform::Painter::DrawMode::fillStroke);
    painter.beginPath();
    painter.addRoundedRect(bubble, radius);
    painter.closePath();
    painter.drawPath(platform::Painter::DrawMode::fillStroke);
}

} // namespace player
