/*
 * Builds and draws the bubble that a selected annotation view shows above itself. The constructor
 * styles the two labels and gives the view a soft shadow. reload fills the callout from its
 * owner's annotation and accessory views and lays everything out with constraints. draw paints the
 * rounded bubble with an arrow that points back at the owner. reload first takes out what the
 * previous reload placed, using placed_, so it can run again each time the owner's content
 * changes. The callout's own constraints tie its bottom to the owner's top edge.
 */
#include "Platform/UI/Map/CalloutView.h"

#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Map/AnnotationView.h"
#include "Platform/UI/Painter.h"

#include <algorithm>

namespace platform {

namespace {
// Horizontal space between a side accessory and the column holding the title and the subtitle or
// detail view.
constexpr double gap = 8;
} // namespace

CalloutView::CalloutView() : title_(std::make_shared<Label>()), subtitle_(std::make_shared<Label>())
{
    // The bubble and its arrow are painted in draw, so the view has no background colour of its
    // own.
    setBackgroundColor(std::nullopt);
    // The bubble's shape follows the bounds, so a change of size repaints it instead of stretching
    // the old drawing.
    setContentMode(ContentMode::redraw);
    layer().setShadowColor(Color::black());
    layer().setShadowOpacity(0.25);
    layer().setShadowRadius(6);
    layer().setShadowOffset({0, 2});
    title_->setFont(Font::boldSystemFont(17));
    title_->setTextColor(Color::black());
    subtitle_->setFont(Font::systemFont(13));
    subtitle_->setTextColor(Color::white(0.4));
}

void CalloutView::reload(AnnotationView& owner)
{
    // Only views that are still inside this callout are taken out; an accessory that was moved
    // elsewhere since the last reload stays where it is.
    for (const auto& view : placed_)
        if (view->superview() == this)
            view->removeFromSuperview();
    placed_.clear();

    const auto& annotation = owner.annotation();
    // The title is empty when there is no annotation or the annotation has no title.
    title_->setText(annotation ? annotation->title().value_or(QString()) : QString());
    std::vector<View*> column{title_.get()};
    // A detail accessory takes the subtitle's place; the subtitle label joins the column only when
    // the annotation has a subtitle.
    if (owner.detailCalloutAccessoryView()) {
        column.push_back(owner.detailCalloutAccessoryView().get());
    } else if (auto subtitle = annotation ? annotation->subtitle() : std::nullopt) {
        subtitle_->setText(*subtitle);
        column.push_back(subtitle_.get());
    }
    View* left = owner.leftCalloutAccessoryView().get();
    View* right = owner.rightCalloutAccessoryView().get();

    // Adds a view as a subview and records it in placed_, so that the next reload can take it out
    // again.
    auto place = [this](View* view) {
        const Size size = view->frame().size;
        addSubview(view->shared_from_this());
        placed_.push_back(view->shared_from_this());
        // A view sized by its frame keeps that size; its own constraints or content size win.
        if (view != title_.get() && view != subtitle_.get())
            view->makeConstraints([&](ConstraintMaker& make) {
                // The size is read from the frame before the view is added and constrained, so it
                // is the size the caller gave it.
                make.width().equalTo(size.width).priority(LayoutPriority::defaultLow - 1);
                make.height().equalTo(size.height).priority(LayoutPriority::defaultLow - 1);
            });
    };
    // Each side accessory is pinned to the top and to its own side with padding, and its bottom
    // stays clear of the arrow's band.
    for (View* side : {left, right}) {
        if (!side)
            continue;
        place(side);
        side->makeConstraints([&](ConstraintMaker& make) {
            if (side == left)
                make.left().equalTo(this).offset(padding);
            else
                make.right().equalTo(this).offset(-padding);
            make.top().equalTo(this).offset(padding);
            make.bottom().lessThanOrEqualTo(this).offset(-padding - arrowHeight);
        });
    }
    View* previous = nullptr;
    // The column is stacked from the top: the first item sits at padding, and each later item
    // starts 4 points below the one above it. Horizontally it runs from after the left accessory
    // (or padding) up to at most the right accessory (or padding).
    for (View* item : column) {
        place(item);
        item->makeConstraints([&](ConstraintMaker& make) {
            if (left)
                make.left().equalTo(left->rightAnchor()).offset(gap);
            else
                make.left().equalTo(this).offset(padding);
            if (right)
                make.right().lessThanOrEqualTo(right->leftAnchor()).offset(-gap);
            else
                make.right().lessThanOrEqualTo(this).offset(-padding);
            if (previous)
                make.top().equalTo(previous->bottomAnchor()).offset(4);
            else
                make.top().equalTo(this).offset(padding);
            make.bottom().lessThanOrEqualTo(this).offset(-padding - arrowHeight);
        });
        previous = item;
    }

    // As small as the content allows, with the arrow's tip on the owner's top edge.
    const Point offset = owner.calloutOffset();
    // remakeConstraints replaces the constraints that the previous reload set on the callout
    // instead of adding to them.
    remakeConstraints([&](ConstraintMaker& make) {
        // A negative offset.y lifts the callout: with -5 the arrow's tip ends 5 points above the
        // owner's top edge.
        make.bottom().equalTo(owner.topAnchor()).offset(offset.y);
        // Over the owner, unless that takes it past the map's side (the arrow still points at the owner).
        make.centerX().equalTo(owner.centerXAnchor()).offset(offset.x).priority(LayoutPriority::defaultHigh);
        make.width().lessThanOrEqualTo(maximumWidth);
        if (View* map = owner.superview()) {
            // The map-edge limits rank just below required, ahead of the centring at defaultHigh,
            // so the bubble slides sideways rather than leave the map.
            make.left().greaterThanOrEqualTo(map).offset(mapInset).priority(LayoutPriority::required - 1);
            make.right().lessThanOrEqualTo(map).offset(-mapInset).priority(LayoutPriority::required - 1);
        }
        // These pull the size toward zero at the lowest priority, so the callout shrinks to the
        // smallest size its content constraints allow.
        make.width().equalTo(0.0).priority(LayoutPriority::fittingSizeLevel);
        make.height().equalTo(0.0).priority(LayoutPriority::fittingSizeLevel);
    });
    // The arrow's position depends on the new size and placement, so the bubble is painted again.
    setNeedsDisplay();
}

void CalloutView::draw(Painter& painter, const Rect& rect)
{
    const Rect b = bounds();
    // The bottom arrowHeight points of the bounds hold the arrow. For example, bounds 60 high give
    // a bubble 50 high.
    const Rect bubble(b.x(), b.y(), b.width(), b.height() - arrowHeight);
    painter.setFillColor(Color::whiteColor());
    painter.setStrokeColor(Color::white(0.8));
    painter.setLineWidth(0.5);
    painter.beginPath();
    // Insetting by half the 0.5 line width keeps the whole stroke inside the bounds.
    painter.addRoundedRect(bubble.insetBy(0.25, 0.25), cornerRadius);
    painter.drawPath(Painter::DrawMode::fillStroke);
    double mid = bubble.midX();
    if (const auto* owner = dynamic_cast<const AnnotationView*>(superview())) {
        // The tip's x is the owner's horizontal middle moved by calloutOffset.x, converted into
        // this view's coordinates.
        const double tip = owner->convertPointTo({owner->bounds().midX() + owner->calloutOffset().x, 0}, this).x;
        // The clamp keeps the arrow's base clear of the rounded corners. For example, with width
        // 100 the range is 18 to 82, so a tip at 95 is drawn at 82. The max keeps the range valid
        // when the bubble is narrower than both corners plus the arrow.
        mid = std::clamp(tip, b.x() + cornerRadius + arrowWidth / 2, std::max(b.x() + cornerRadius + arrowWidth / 2, b.maxX() - cornerRadius - arrowWidth / 2));
    }
    painter.beginPath();
    // The arrow's base starts half a point inside the bubble and is filled without a stroke, so it
    // covers the bubble's border where the two meet.
    painter.moveTo({mid - arrowWidth / 2, bubble.maxY() - 0.5});
    painter.lineTo({mid + arrowWidth / 2, bubble.maxY() - 0.5});
    painter.lineTo({mid, bubble.maxY() + arrowHeight});
    painter.closePath();
    painter.fillPath();
}

} // namespace platform
