/*
 * Paints a view tree into a QPainter. render sets the render hints and starts drawView at the
 * root. drawView skips hidden or nearly transparent views and copies a simple leaf's kept bitmap
 * straight in. Otherwise it either paints with multiplied opacity or, for shadowed views and
 * translucent views with subviews, paints into an offscreen image at device resolution and
 * composites it with its shadow. drawComposite paints the background, gradient, the view's own
 * drawing (kept in the view's contents_ or redrawn each pass), the subviews, the over-subview
 * drawing and the border. renderAbove sets a file-wide pass record so that only what is painted
 * after a given view is drawn.
 */
#include "Platform/UI/ViewRenderer.h"

#include "Platform/UI/Painter.h"
#include "Platform/UI/View.h"

#include <QPainterPath>
#include <cmath>
#include <optional>

namespace platform {

namespace {
QPainterPath shapeOf(const View& view)
{
    const Rect b(0, 0, view.frame().width(), view.frame().height());
    QPainterPath path;
    // The radius is capped at half the shorter side: a 100x40 view with radius 30 gets 20.
    const double r = std::min(view.layer().cornerRadius(), std::min(std::abs(b.width()), std::abs(b.height())) / 2);
    if (r > 0)
        path.addRoundedRect(b.toQt(), r, r);
    else
        path.addRect(b.toQt());
    return path;
}

double deviceScale(const QPainter& painter)
{
    // The square root of the transform's determinant gives its uniform scale, whatever the
    // rotation. A scale of 2 has determinant 4, giving 2.
    return std::sqrt(std::abs(painter.worldTransform().determinant()));
}

// The view a pass paints above, until the pass has gone by it; main thread only.
struct AbovePass {
    const View* below = nullptr;
    bool passed = false;
};
// Set only for the length of a renderAbove call, and null otherwise.
AbovePass* abovePass = nullptr;
} // namespace

void ViewRenderer::render(View& view, QPainter& painter)
{
    // The hints are set inside save/restore so they do not stay on the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawView(view, painter, true);
    painter.restore();
}

void ViewRenderer::renderAbove(View& view, QPainter& painter, const View& below)
{
    // The pass lives on this stack frame, so the pointer is cleared before the frame goes.
    AbovePass pass{&below};
    abovePass = &pass;
    render(view, painter);
    abovePass = nullptr;
}

QRectF ViewRenderer::visualBounds(View& view)
{
    QRectF r(0, 0, view.frame().width(), view.frame().height());
    if (!view.clipsToBounds()) {
        for (const auto& s : view.subviews()) {
            // The same 0.01 alpha threshold as drawView, so views that are not drawn add no area.
            if (s->isHidden() || s->alpha() <= 0.01)
                continue;
            // A subview's bounds move into this view's space by its frame origin minus this view's
            // bounds origin.
            r = r.united(visualBounds(*s).translated(s->frame().x() - view.bounds().x(), s->frame().y() - view.bounds().y()));
        }
    }
    const Layer& layer = view.layer();
    if (layer.hasShadow()) {
        // The shadow blur can spread past twice the radius: a radius of 4 grows the shadowed rect
        // by 9 on each side.
        const double grow = layer.shadowRadius() * 2 + 1;
        r = r.united(r.translated(layer.shadowOffset().width, layer.shadowOffset().height).adjusted(-grow, -grow, grow, grow));
    }
    return r;
}

void ViewRenderer::drawView(View& view, QPainter& painter, bool isRoot)
{
    if (view.isHidden() || view.alpha() <= 0.01)
        return;
    // Until the below view is reached, nothing is painted. Reaching below marks the pass, and
    // below itself is skipped. Its ancestors are entered so the siblings after it get drawn.
    // Everything else before it is skipped.
    if (abovePass && !abovePass->passed) {
        if (&view == abovePass->below)
            abovePass->passed = true;
        else if (abovePass->below->isDescendant(&view))
            drawAncestorAbove(view, painter, isRoot);
        return;
    }
    // The root never takes this path, as its frame origin is not applied.
    if (!isRoot && copyKeptPainting(view, painter))
        return;
    painter.save();
    if (!isRoot)
        painter.translate(view.frame().x(), view.frame().y());
    if (view.transformScale() != 1)
        painter.scale(view.transformScale(), view.transformScale());
    // A shadow needs the finished picture's alpha. A translucent view with subviews must be
    // flattened first, or overlapping children would show through each other.
    const bool composite = view.layer().hasShadow() || (view.alpha() < 1 && !view.subviews().empty());
    if (!composite) {
        painter.setOpacity(painter.opacity() * view.alpha());
        drawComposite(view, painter);
        painter.restore();
        return;
    }
    // Off screen at device resolution, then shadow and picture.
    const QTransform transform = painter.worldTransform();
    QRectF area = visualBounds(view);
    // The offscreen area is worked out in device pixels, so the image is sharp at any scale.
    QRect device = transform.mapRect(area).toAlignedRect();
    // Only the part that can be seen, with room for its shadow: a view (a
    // list row of a long text) can be far taller than any window.
    if (const QPaintDevice* target = painter.device()) {
        const Layer& l = view.layer();
        // The shadow margin is in device pixels. A radius of 4, an offset of (0, 2) and a scale of
        // 2 give (9 + 0 + 2) * 2 = 22.
        const int room = l.hasShadow() ? int(std::ceil((l.shadowRadius() * 2 + 1 + std::abs(l.shadowOffset().width)
                                                        + std::abs(l.shadowOffset().height)) * deviceScale(painter)))
                                       : 0;
        QRect seen(0, 0, target->width(), target->height());
        if (painter.hasClipping())
            seen &= transform.mapRect(painter.clipBoundingRect()).toAlignedRect();
        device &= seen.adjusted(-room, -room, room, room);
    }
    // An empty area, or one over 64 million pixels (256 MB at four bytes each), is not painted.
    if (device.width() <= 0 || device.height() <= 0 || double(device.width()) * device.height() > 64e6) {
        painter.restore();
        return;
    }
    QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    Font::setPointDensity(layer);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        // The same transform, shifted so the area's top-left corner lands on the image's origin.
        lp.setTransform(transform * QTransform::fromTranslate(-device.x(), -device.y()));
        drawComposite(view, lp);
    }
    const double scale = deviceScale(painter);
    const double opacity = painter.opacity() * view.alpha();
    // The images are placed in device coordinates, with the view's opacity applied once to the
    // flattened result.
    painter.resetTransform();
    painter.setOpacity(opacity);
    const Layer& l = view.layer();
    if (l.hasShadow()) {
        // The shadow colour's alpha is scaled by the clamped opacity: alpha 1 at opacity 0.3 gives
        // 0.3. The blur radius is converted to device pixels.
        const Color c = l.shadowColor()->withAlpha(l.shadowColor()->alpha * std::clamp(l.shadowOpacity(), 0.0, 1.0));
        const QImage cast = Painter::shadowImage(layer, c, l.shadowRadius() * scale);
        painter.drawImage(QPointF(device.x() + l.shadowOffset().width * scale, device.y() + l.shadowOffset().height * scale),
                          cast);
    }
    painter.drawImage(device.topLeft(), layer);
    painter.restore();
}

bool ViewRenderer::copyKeptPainting(View& view, QPainter& painter)
{
    // A leaf that shows only its kept painting, already at this device scale,
    // is copied straight in: map pins come by the hundred.
    const Layer& layer = view.layer();
    // The copy is taken only for a leaf that is fully opaque, unscaled, keeps its painting, has no
    // repaint pending and holds a bitmap of its current size. It must also have no shadow,
    // background, gradient or border, since those would be lost.
    if (!view.subviews().empty() || view.alpha() < 1 || view.transformScale() != 1 || !view.keepsPainting()
        || view.needsDisplay_ || view.dirtyRect_ || view.contents_.isNull() || view.contentsSize_ != view.frame().size
        || layer.hasShadow() || (layer.backgroundColor() && layer.backgroundColor()->alpha > 0)
        || (layer.gradient() && !layer.gradient()->colors.empty()) || (layer.borderWidth() > 0 && layer.borderColor()))
        return false;
    const QTransform t = painter.worldTransform();
    // The painter must be a pure scale plus translation that matches the scale the bitmap was made
    // at.
    if (t.type() > QTransform::TxScale || t.m11() != view.contentsScale_ || t.m22() != view.contentsScale_)
        return false;
    const QPointF at = t.map(QPointF(view.frame().x(), view.frame().y()));
    painter.setTransform(QTransform());
    // Rounding to whole pixels keeps the copy from being resampled.
    painter.drawImage(QPointF(std::round(at.x()), std::round(at.y())), view.contents_);
    painter.setTransform(t);
    return true;
}

void ViewRenderer::drawComposite(View& view, QPainter& painter)
{
    const Layer& layer = view.layer();
    // Only backgrounds, gradients and clipping need the outline; most views have none of them.
    std::optional<QPainterPath> outline;
    // The outline is built on first use and then reused for background, gradient and clip.
    auto shapeFor = [&]() -> const QPainterPath& {
        if (!outline)
            outline = shapeOf(view);
        return *outline;
    };
    const Size size = view.frame().size;
    if (const auto& bg = layer.backgroundColor(); bg && bg->alpha > 0)
        painter.fillPath(shapeFor(), bg->toQt());
    if (const auto& gradient = layer.gradient(); gradient && !gradient->colors.empty()) {
        painter.save();
        painter.setClipPath(shapeFor(), Qt::IntersectClip);
        Painter p(painter);
        p.fillRectWithGradient(Rect(0, 0, size.width, size.height), *gradient);
        painter.restore();
    }
    painter.save();
    clipToBounds(view, painter, view.clipsToBounds() && layer.cornerRadius() > 0 ? &shapeFor() : nullptr);

    // The view's own painting, kept between display passes and clipped to its bounds.
    const double scale = deviceScale(painter);
    // A view larger than what it is painted on (a list row of a long text,
    // thousands of points tall) is never seen whole: it paints what is in
    // sight on each pass instead. Keeping it would clear and paint it whole,
    // megabytes and thousands of lines, each time it changes, as each row
    // bound in a fling does.
    const QPaintDevice* target = painter.device();
    // The target's pixel area is the ceiling for a kept bitmap. With no paint device, 8 million
    // pixels are used instead.
    const double surface = target ? double(target->width()) * target->height() : 8e6;
    // At scale 2, a 400x5000 view needs 800 * 10000 = 8e6 pixels. On a 1600x1200 target (1.92e6)
    // it is not kept.
    const bool keeps = view.keepsPainting() && std::ceil(size.width * scale) * std::ceil(size.height * scale) <= surface;
    // A view that is not kept paints what it needs on every pass, and its stale bitmap and dirty
    // marks are dropped.
    if (!keeps) {
        painter.save();
        painter.translate(-view.bounds().x(), -view.bounds().y());
        Painter p(painter);
        view.draw(p, view.bounds());
        painter.restore();
        view.needsDisplay_ = false;
        view.dirtyRect_.reset();
        view.contents_ = QImage();
    } else if (view.needsDisplay_ || view.contentsScale_ != scale ||
               (view.contentsSize_ != size && view.redrawsOnSizeChange())) {
        QImage contents;
        const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
        if (w > 0 && h > 0) {
            contents = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
            contents.fill(Qt::transparent);
            Font::setPointDensity(contents);
            bool drew = false;
            {
                QPainter cp(&contents);
                cp.scale(scale, scale);
                cp.translate(-view.bounds().x(), -view.bounds().y());
                Painter p(cp);
                view.draw(p, view.bounds());
                drew = p.hasDrawn();
            }
            // When nothing was drawn, the bitmap is left empty, so later passes draw and copy
            // nothing.
            if (!drew)
                contents = QImage();
        }
        view.contents_ = contents;
        view.contentsSize_ = size;
        view.contentsScale_ = scale;
        view.needsDisplay_ = false;
        view.dirtyRect_.reset();
    } else if (view.dirtyRect_) {
        // Only the dirty part is cleared and painted again.
        const Rect dirty = *view.dirtyRect_;
        view.dirtyRect_.reset();
        // A bitmap dropped because nothing was drawn is rebuilt at the current size before the
        // dirty part goes in.
        if (view.contents_.isNull()) {
            view.contents_ = QImage(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)),
                                    QImage::Format_ARGB32_Premultiplied);
            view.contents_.fill(Qt::transparent);
            Font::setPointDensity(view.contents_);
        }
        QPainter cp(&view.contents_);
        cp.scale(scale, scale);
        cp.translate(-view.bounds().x(), -view.bounds().y());
        cp.setClipRect(dirty.toQt());
        // The dirty rectangle is cleared to transparent first, so translucent drawing does not
        // pile up on the old pixels.
        cp.setCompositionMode(QPainter::CompositionMode_Clear);
        cp.fillRect(dirty.toQt(), Qt::transparent);
        cp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        Painter p(cp);
        view.draw(p, dirty);
    }
    if (keeps && !view.contents_.isNull()) {
        const QTransform t = painter.worldTransform();
        const double keptScale = view.contentsScale_;
        // A pixel-for-pixel copy needs the same scale and an unchanged size. Otherwise the bitmap
        // is scaled into the frame.
        if (t.type() <= QTransform::TxScale && t.m11() == keptScale && t.m22() == keptScale && view.contentsSize_ == size) {
            // Kept at the device's resolution: copied pixel for pixel, which is much
            // cheaper than the scaled drawing (Qt spreads that over threads).
            painter.setTransform(QTransform());
            painter.drawImage(QPointF(std::round(t.dx()), std::round(t.dy())), view.contents_);
            painter.setTransform(t);
        } else {
            painter.drawImage(QRectF(0, 0, size.width, size.height), view.contents_);
        }
    }

    // Subviews are placed in this view's bounds space.
    painter.translate(-view.bounds().x(), -view.bounds().y());
    // The loop runs over a local copy of the list, so drawing that changes the subviews does not
    // disturb it.
    const auto children = view.subviews();
    for (const auto& s : children)
        drawView(*s, painter, false);
    {
        Painter p(painter);
        view.drawOverSubviews(p);
    }
    // The bounds clip is lifted before the border, which stays inside the frame by itself.
    painter.restore();
    drawBorder(view, painter);
}

void ViewRenderer::clipToBounds(View& view, QPainter& painter, const QPainterPath* shape)
{
    // The shape is passed in so drawComposite's outline is reused rather than built again.
    if (!view.clipsToBounds())
        return;
    // A square-cornered clip is a rectangle, which Qt clips by far faster than a path.
    if (view.layer().cornerRadius() > 0)
        painter.setClipPath(shape ? *shape : shapeOf(view), Qt::IntersectClip);
    else
        painter.setClipRect(QRectF(0, 0, view.frame().width(), view.frame().height()), Qt::IntersectClip);
}

void ViewRenderer::drawBorder(View& view, QPainter& painter)
{
    const Layer& layer = view.layer();
    const Size size = view.frame().size;
    if (layer.borderWidth() > 0 && layer.borderColor() && layer.borderColor()->alpha > 0) {
        const double w = layer.borderWidth();
        // The stroke is centred on a rect inset by half its width, so it lies inside the frame.
        // With a 100x40 frame, radius 10 and width 2, the rect is (1, 1, 98, 38) with radius 9.
        const Rect inner(w / 2, w / 2, size.width - w, size.height - w);
        QPainterPath border;
        const double r = std::max(0.0, std::min(layer.cornerRadius(), std::min(size.width, size.height) / 2) - w / 2);
        if (r > 0)
            border.addRoundedRect(inner.toQt(), r, r);
        else
            border.addRect(inner.toQt());
        QPen pen(layer.borderColor()->toQt());
        pen.setWidthF(w);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.strokePath(border, pen);
    }
}

void ViewRenderer::drawAncestorAbove(View& view, QPainter& painter, bool isRoot)
{
    painter.save();
    if (!isRoot)
        painter.translate(view.frame().x(), view.frame().y());
    if (view.transformScale() != 1)
        painter.scale(view.transformScale(), view.transformScale());
    // The ancestor's own background and painting come before below, so they are not drawn. Only
    // its subviews are visited, under its clip.
    painter.setOpacity(painter.opacity() * view.alpha());
    painter.save();
    clipToBounds(view, painter);
    painter.translate(-view.bounds().x(), -view.bounds().y());
    const auto children = view.subviews();
    for (const auto& s : children)
        drawView(*s, painter, false);
    // The over-subview drawing and the border follow the subviews in normal order, so they are
    // drawn only once below has been passed.
    if (abovePass->passed) {
        Painter p(painter);
        view.drawOverSubviews(p);
    }
    painter.restore();
    if (abovePass->passed)
        drawBorder(view, painter);
    painter.restore();
}

} // namespace platform
