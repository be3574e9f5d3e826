/*
 * Builds and paints the bubble that holds a container element's view above a map pin. The
 * constructor sets up a clear, shadowed view and pins the container's view inside it with
 * constraints, so the bubble's size follows its content. layoutSubviews then asks for a redraw.
 * draw paints the arrow triangle and the rounded body in the callout colour, placing the arrow
 * under the pin when the callout sits inside an annotation view.
 */
#include "Views/Maps/OnlineMapCalloutView.h"

#include "Factories/ElementFactory.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Map/AnnotationView.h"
#include "Platform/UI/Painter.h"
#include "Views/Element/VerticalContainerElementView.h"

#include <algorithm>

namespace player {

using platform::ConstraintMaker;

OnlineMapCalloutView::OnlineMapCalloutView(std::shared_ptr<VerticalContainerElement> mainContainer)
    : platform::View(platform::Rect())
    , containerElement(std::move(mainContainer))
{
    setBackgroundColor(platform::Color::clear());
    layer().setShadowColor(platform::Color::black());
    layer().setShadowOffset({8, 8});
    layer().setShadowRadius(15);
    layer().setShadowOpacity(0.7);
    setContentMode(platform::ContentMode::redraw);

    // A view of any other kind is dropped and an empty container view takes its place, so the
    // constraints below still have something to hold.
    containerView = std::dynamic_pointer_cast<VerticalContainerElementView>(ElementFactory::elementView(containerElement));
    if (!containerView)
        containerView = std::make_shared<ContainerElementView>();
    addSubview(containerView);
    containerView->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().equalTo(this).offset(radius);
        make.right().equalTo(this).offset(-radius);
        // The larger bottom margin leaves room below the body for the arrow.
        make.bottom().equalTo(this).offset(-(radius + arrowHeight));
    });
}

void OnlineMapCalloutView::layoutSubviews()
{
    platform::View::layoutSubviews();
    // The path depends on the size just laid out, so every new layout must repaint.
    setNeedsDisplay();
}

void OnlineMapCalloutView::draw(platform::Painter& painter, const platform::Rect& rect)
{
    // This is the default tip, the middle of the view, used when the superview is not an
    // annotation view.
    arrowX = rect.midX();
    // Slid along to stay in the map, the arrow still points at the pin's middle.
    if (const auto* pin = dynamic_cast<const platform::AnnotationView*>(superview())) {
        const double tip = pin->convertPointTo({pin->bounds().midX(), 0}, this).x;
        const double edge = radius + arrowWidth / 2;
        // The tip stays at least radius + arrowWidth / 2 = 15 from each side, so the triangle
        // never meets the rounded corners. For example, in a rect 100 wide at x 0, a tip at 5
        // becomes 15 and a tip at 95 becomes 85. The max keeps the upper bound from falling below
        // the lower one when the view is narrower than 30.
        arrowX = std::clamp(tip, rect.x() + edge, std::max(rect.x() + edge, rect.maxX() - edge));
    }
    painter.setFillColor(calloutColor);
    painter.setStrokeColor(calloutColor);
    // The body leaves out the bottom arrowHeight strip, which is where the triangle's tip lies.
    const platform::Rect bubble(rect.x(), rect.y(), rect.width(), rect.height() - arrowHeight);
    painter.beginPath();
    painter.moveTo({arrowX - arrowWidth / 2, bubble.maxY()});
    painter.lineTo({arrowX + arrowWidth / 2, bubble.maxY()});
    painter.lineTo({arrowX, bubble.maxY() + arrowHeight});
    painter.closePath();
    painter.drawPath(platform::Painter::DrawMode::fillStroke);
    painter.beginPath();
    painter.addRoundedRect(bubble, radius);
    painter.closePath();
    painter.drawPath(platform::Painter::DrawMode::fillStroke);
}

} // namespace player
