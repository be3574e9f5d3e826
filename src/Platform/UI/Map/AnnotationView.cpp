/*
 * Map annotation views: a base view that draws an optional image and owns an optional callout, a
 * pin drawn in code, and a dot for the user's location. Changes to the annotation, the callout
 * offset or the accessory views reach a shown callout through calloutContentChanged, which reloads
 * it from this view. While no callout is shown they are only stored, and showCallout reads them
 * when it creates one.
 */
#include "Platform/UI/Map/AnnotationView.h"

#include "Platform/UI/Map/CalloutView.h"
#include "Platform/UI/Painter.h"

namespace platform {

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::optional<QString> reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier))
{
    // No background, so that only the image or the drawn shape shows.
    setBackgroundColor(std::nullopt);
}

AnnotationView::~AnnotationView() = default;

void AnnotationView::setAnnotation(std::shared_ptr<Annotation> annotation)
{
    annotation_ = std::move(annotation);
    if (callout_)
        calloutContentChanged();
}

void AnnotationView::setImage(std::shared_ptr<const Image> image)
{
    image_ = std::move(image);
    const Point c = center();
    const Size size = image_ ? image_->size() : Size();
    // The frame takes the image's size around the current centre; without an image it shrinks to
    // zero size there.
    setFrame(Rect(c.x - size.width / 2, c.y - size.height / 2, size.width, size.height));
    setNeedsDisplay();
}

void AnnotationView::setCenterOffset(const Point& offset)
{
    if (offset == centerOffset_)
        return;
    centerOffset_ = offset;
    // The superview places annotation views by their offsets, so it must lay them out again.
    if (superview())
        superview()->setNeedsLayout();
}

void AnnotationView::setCalloutOffset(const Point& offset)
{
    calloutOffset_ = offset;
    if (callout_)
        calloutContentChanged();
}

void AnnotationView::setLeftCalloutAccessoryView(std::shared_ptr<View> view)
{
    // Setting the same view again skips a needless reload of the callout.
    if (view == leftAccessory_)
        return;
    leftAccessory_ = std::move(view);
    calloutContentChanged();
}

void AnnotationView::setRightCalloutAccessoryView(std::shared_ptr<View> view)
{
    if (view == rightAccessory_)
        return;
    rightAccessory_ = std::move(view);
    calloutContentChanged();
}

void AnnotationView::setDetailCalloutAccessoryView(std::shared_ptr<View> view)
{
    if (view == detailAccessory_)
        return;
    detailAccessory_ = std::move(view);
    calloutContentChanged();
}

// Only records the state; the animation flag is ignored, and selecting doesn't show the callout.
void AnnotationView::setSelected(bool selected, bool)
{
    selected_ = selected;
}

void AnnotationView::showCallout()
{
    if (callout_)
        return;
    callout_ = std::make_shared<CalloutView>();
    addSubview(callout_);
    callout_->reload(*this);
}

void AnnotationView::hideCallout()
{
    if (!callout_)
        return;
    // callout_ is already empty while removeFromSuperview runs, so anything it reaches sees no
    // callout.
    auto callout = std::move(callout_);
    callout_.reset();
    callout->removeFromSuperview();
}

void AnnotationView::calloutContentChanged()
{
    if (callout_)
        callout_->reload(*this);
}

bool AnnotationView::pointInside(const Point& point, const Event* event) const
{
    if (View::pointInside(point, event))
        return true;
    // A shown callout extends past the view's bounds, so touches on it count as hits on this view.
    return callout_ && !callout_->isHidden() && callout_->frame().contains(point);
}

void AnnotationView::draw(Painter& painter, const Rect& rect)
{
    if (image_)
        painter.drawImage(*image_, bounds());
}

// --- pin ---------------------------------------------------------------------

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, std::optional<QString> reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier))
{
    setFrame(Rect(0, 0, width, height));
    // The needle's tip, at the bottom middle, stands on the coordinate.
    setCenterOffset({0, -height / 2});
}

void PinAnnotationView::setPinTintColor(const Color& color)
{
    if (color == tint_)
        return;
    tint_ = color;
    setNeedsDisplay();
}

void PinAnnotationView::draw(Painter& painter, const Rect& rect)
{
    // An image set on a pin replaces the drawn pin.
    if (image())
        return AnnotationView::draw(painter, rect);
    const double cx = width / 2;
    const double headRadius = 9;
    // The head's circle has radius 9 and its centre 11 down, so it sits 2 points below the top.
    const double headY = headRadius + 2;
    painter.setStrokeColor(Color(0.35, 0.35, 0.38));
    painter.setLineWidth(2);
    painter.setLineCap(Painter::LineCap::round);
    painter.beginPath();
    painter.moveTo({cx, headY});
    painter.lineTo({cx, height - 1});
    painter.strokePath();

    const Rect head(cx - headRadius, headY - headRadius, 2 * headRadius, 2 * headRadius);
    painter.setFillColor(tint_);
    // The outline is the tint at 60% in each channel, with the alpha kept.
    painter.setStrokeColor(Color(tint_.red * 0.6, tint_.green * 0.6, tint_.blue * 0.6, tint_.alpha));
    painter.setLineWidth(1);
    painter.beginPath();
    painter.addEllipse(head);
    painter.drawPath(Painter::DrawMode::fillStroke);
    painter.setFillColor(Color::white(1, 0.55));
    // A translucent white highlight on the head's upper left.
    painter.fillEllipse(Rect(cx - 5, headY - 6, 5, 4));
}

// --- user location -------------------------------------------------------------

UserLocationAnnotationView::UserLocationAnnotationView(std::shared_ptr<Annotation> annotation)
    : AnnotationView(std::move(annotation), std::nullopt)
{
    setFrame(Rect(0, 0, diameter, diameter));
}

void UserLocationAnnotationView::draw(Painter& painter, const Rect& rect)
{
    // Only the outer white disc casts the shadow; it is cleared before the tinted inner disc,
    // inset 4, is drawn.
    painter.setShadow({0, 1}, 3, Color(0, 0, 0, 0.35));
    painter.setFillColor(Color::whiteColor());
    painter.fillEllipse(Rect(1, 1, diameter - 2, diameter - 2));
    painter.clearShadow();
    painter.setFillColor(tint());
    painter.fillEllipse(Rect(4, 4, diameter - 8, diameter - 8));
}

} // namespace platform
