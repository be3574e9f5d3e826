/*
 * Wraps a QPainter in a path-and-state drawing model. Path calls build a pending QPainterPath, and
 * fill, stroke, draw and clip each take that path and leave an empty one. Colours, line width,
 * caps, joins, dashes and the shadow live in state_, which is pushed on a parallel stack with each
 * QPainter::save, so restoreState brings both back; the destructor unwinds any saves left open.
 * Drawing that may cast a shadow goes through withShadow. withShadow paints the operation into an
 * offscreen layer, blurs that layer's alpha into a tinted shadow, draws the shadow at its offset,
 * then paints the operation for real.
 */
#include "Platform/UI/Painter.h"

#include "Platform/UI/Image.h"

#include <QLinearGradient>
#include <QTextOption>
#include <cmath>

namespace platform {

Painter::Painter(QPainter& painter) : painter_(painter)
{
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

Painter::~Painter()
{
    // Saves left open are restored here, so the wrapped QPainter ends at the save depth it had
    // when wrapped.
    while (saveDepth_ > 0)
        restoreState();
}

void Painter::saveState()
{
    stack_.push_back(state_);
    painter_.save();
    ++saveDepth_;
}

void Painter::restoreState()
{
    // Restores beyond the number of saves are ignored instead of popping an empty stack.
    if (saveDepth_ == 0)
        return;
    state_ = stack_.back();
    stack_.pop_back();
    painter_.restore();
    --saveDepth_;
}

void Painter::setLineDash(double phase, std::vector<double> lengths)
{
    state_.dashPhase = phase;
    // Kept in state_ only; the dashes take effect when pen() builds the next stroke pen.
    state_.dashes = std::move(lengths);
}

void Painter::setAlpha(double alpha)
{
    // Set on the QPainter itself, so saveState and restoreState cover it through QPainter's own
    // save.
    painter_.setOpacity(std::clamp(alpha, 0.0, 1.0));
}

void Painter::setShadow(const Size& offset, double blur, std::optional<Color> color)
{
    // Having no colour, or a fully transparent one, turns the shadow off; a negative blur counts
    // as 0.
    if (!color || color->alpha <= 0) {
        state_.shadow.reset();
        return;
    }
    state_.shadow = State::Shadow{offset, std::max(0.0, blur), *color};
}

void Painter::translate(double dx, double dy)
{
    painter_.translate(dx, dy);
}

void Painter::scale(double sx, double sy)
{
    painter_.scale(sx, sy);
}

void Painter::rotate(double radians)
{
    // QPainter::rotate takes degrees, so the radians are converted first.
    painter_.rotate(radians * 180.0 / M_PI);
}

void Painter::moveTo(const Point& p)
{
    path_.moveTo(p.toQt());
}

void Painter::lineTo(const Point& p)
{
    // A line with no current point starts the path there instead of drawing from the origin.
    if (path_.elementCount() == 0)
        path_.moveTo(p.toQt());
    else
        path_.lineTo(p.toQt());
}

void Painter::addCurveTo(const Point& c1, const Point& c2, const Point& end)
{
    path_.cubicTo(c1.toQt(), c2.toQt(), end.toQt());
}

void Painter::addQuadCurveTo(const Point& c, const Point& end)
{
    path_.quadTo(c.toQt(), end.toQt());
}

void Painter::addArc(const Point& center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Qt angles are in degrees and counter-clockwise on screen (y down), so they are negated.
    double sweep = endAngle - startAngle;
    // Clockwise sweeps are made non-negative and the others non-positive; e.g. from 0 to -π/2
    // clockwise gives 3π/2, three quarters of the circle. Equal angles give a sweep of 0.
    if (clockwise) {
        while (sweep < 0)
            sweep += 2 * M_PI;
    } else {
        while (sweep > 0)
            sweep -= 2 * M_PI;
    }
    const QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    const QPointF start(center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle));
    // The arc is joined to the current path by a straight line to its start point, or the path
    // begins there.
    if (path_.elementCount() == 0)
        path_.moveTo(start);
    else
        path_.lineTo(start);
    // e.g. a start of π/2, which is below the centre on a y-down screen, becomes -90° in Qt's
    // angles.
    path_.arcTo(box, -startAngle * 180.0 / M_PI, -sweep * 180.0 / M_PI);
}

void Painter::addRect(const Rect& rect)
{
    path_.addRect(rect.toQt());
}

void Painter::addEllipse(const Rect& rect)
{
    path_.addEllipse(rect.toQt());
}

void Painter::addRoundedRect(const Rect& rect, double cornerRadius)
{
    // The radius is clamped to half the shorter side and to at least 0; e.g. a 40 × 10 rect with a
    // radius of 8 gets 5.
    const double r = std::max(0.0, std::min(cornerRadius, std::min(std::abs(rect.width()), std::abs(rect.height())) / 2));
    path_.addRoundedRect(rect.toQt(), r, r);
}

void Painter::addPath(const QPainterPath& path)
{
    path_.addPath(path);
}

void Painter::closePath()
{
    path_.closeSubpath();
}

QPen Painter::pen() const
{
    QPen pen(state_.stroke.toQt());
    pen.setWidthF(state_.lineWidth);
    pen.setCapStyle(state_.cap == LineCap::round    ? Qt::RoundCap
                    : state_.cap == LineCap::square ? Qt::SquareCap
                                                    : Qt::FlatCap);
    pen.setJoinStyle(state_.join == LineJoin::round   ? Qt::RoundJoin
                     : state_.join == LineJoin::bevel ? Qt::BevelJoin
                                                      : Qt::MiterJoin);
    // Dashes apply only with a positive width, because the pattern is divided by it.
    if (!state_.dashes.empty() && state_.lineWidth > 0) {
        // Qt measures dashes in line widths.
        QVector<qreal> pattern;
        for (double d : state_.dashes)
            // A zero-length dash is a dot under a round or square cap; Qt drops it unless it has some length.
            pattern << std::max(d, 1e-3) / state_.lineWidth;
        // An odd list is doubled so that dashes and gaps alternate; e.g. [4] at width 2 gives [2,
        // 2], which is 4 units on and 4 off.
        if (pattern.size() % 2 == 1)
            pattern << pattern;
        pen.setDashPattern(pattern);
        // The phase is in line widths too; e.g. a phase of 3 at width 2 gives an offset of 1.5.
        pen.setDashOffset(state_.dashPhase / state_.lineWidth);
    }
    return pen;
}

void Painter::withShadow(const QRectF& userBounds, const std::function<void(QPainter&)>& op)
{
    drew_ = true;
    // Without a shadow, or with empty bounds, the operation is drawn once, directly.
    if (!state_.shadow || userBounds.isEmpty()) {
        op(painter_);
        return;
    }
    const auto& shadow = *state_.shadow;
    const QTransform transform = painter_.worldTransform();
    // The square root of the determinant is the transform's average scale; e.g. a 2× scale gives
    // 2, so a blur of 5 units becomes 10 device pixels.
    const double scaleFactor = std::sqrt(std::abs(transform.determinant()));
    const double blurPixels = shadow.blur * scaleFactor;
    // Room for the blur to spread; a 10-pixel blur gives a 22-pixel margin on each side.
    const double margin = std::ceil(blurPixels * 2 + 2);
    const QRect device = transform.mapRect(userBounds).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // A layer of 64 million pixels or more gets no shadow, and only the shape is drawn.
    if (device.width() > 0 && device.height() > 0 && device.width() * double(device.height()) < 64e6) {
        QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.setRenderHints(painter_.renderHints());
            // The painter's transform, shifted so that the layer's corner is the origin, puts each
            // stroke at the same device spot inside the layer.
            lp.setTransform(transform * QTransform::fromTranslate(-device.x(), -device.y()));
            op(lp);
        }
        const QImage cast = shadowImage(layer, shadow.color, blurPixels);
        painter_.save();
        // With no transform the shadow lands in device pixels, so its offset is scaled like the
        // blur.
        painter_.resetTransform();
        painter_.drawImage(QPointF(device.x() + shadow.offset.width * scaleFactor,
                                   device.y() + shadow.offset.height * scaleFactor),
                           cast);
        painter_.restore();
    }
    // The shape is drawn last, on top of its own shadow.
    op(painter_);
}

void Painter::fillPath(FillRule rule)
{
    // The pending path is taken and cleared, so the next path starts empty.
    QPainterPath path = path_;
    path_ = QPainterPath();
    path.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    const QBrush brush(state_.fill.toQt());
    withShadow(path.boundingRect(), [&](QPainter& p) { p.fillPath(path, brush); });
}

void Painter::strokePath()
{
    QPainterPath path = path_;
    path_ = QPainterPath();
    const QPen strokePen = pen();
    // The bounds grow by a full line width on each side to cover the half of the stroke that lies
    // outside the path.
    const double grow = state_.lineWidth;
    withShadow(path.boundingRect().adjusted(-grow, -grow, grow, grow), [&](QPainter& p) { p.strokePath(path, strokePen); });
}

void Painter::drawPath(DrawMode mode, FillRule rule)
{
    QPainterPath path = path_;
    path_ = QPainterPath();
    path.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    const QBrush brush(state_.fill.toQt());
    const QPen strokePen = pen();
    const double grow = state_.lineWidth;
    withShadow(path.boundingRect().adjusted(-grow, -grow, grow, grow), [&](QPainter& p) {
        // The fill comes first so that the stroke lies on top of it.
        if (mode != DrawMode::stroke)
            p.fillPath(path, brush);
        if (mode != DrawMode::fill)
            p.strokePath(path, strokePen);
    });
}

void Painter::clip(FillRule rule)
{
    QPainterPath path = path_;
    path_ = QPainterPath();
    path.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    // Clips intersect, so each one can only narrow the area; restoreState widens it again through
    // QPainter::restore.
    painter_.setClipPath(path, Qt::IntersectClip);
}

void Painter::clipToRect(const Rect& rect)
{
    painter_.setClipRect(rect.toQt(), Qt::IntersectClip);
}

void Painter::fillRect(const Rect& rect)
{
    beginPath();
    addRect(rect);
    fillPath();
}

void Painter::strokeRect(const Rect& rect)
{
    beginPath();
    addRect(rect);
    strokePath();
}

void Painter::fillEllipse(const Rect& rect)
{
    beginPath();
    addEllipse(rect);
    fillPath();
}

void Painter::strokeEllipse(const Rect& rect)
{
    beginPath();
    addEllipse(rect);
    strokePath();
}

namespace {
// A polygon covering the far side of the line through p, perpendicular to dir.
QPainterPath halfPlaneBeyond(const QPointF& p, const QPointF& dir)
{
    // The caller passes a non-zero dir; drawLinearGradient skips degenerate gradients before
    // calling this.
    const double len = std::hypot(dir.x(), dir.y());
    const QPointF d = dir / len;
    // n runs along the dividing line; the polygon reaches 1e6 units both ways along it and 1e6
    // units beyond it in the direction of dir.
    const QPointF n(-d.y(), d.x());
    const double big = 1e6;
    QPainterPath path;
    path.moveTo(p + n * big);
    path.lineTo(p - n * big);
    path.lineTo(p - n * big + d * big);
    path.lineTo(p + n * big + d * big);
    path.closeSubpath();
    return path;
}
} // namespace

void Painter::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                 const Point& start, const Point& end, bool extendStart, bool extendEnd)
{
    if (colors.empty())
        return;
    QLinearGradient gradient(start.toQt(), end.toQt());
    for (size_t i = 0; i < colors.size(); ++i) {
        // Missing locations are spread evenly; e.g. three colours with no locations sit at 0, 0.5
        // and 1, and a single colour sits at 0.
        double at = i < locations.size() ? locations[i] : (colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0);
        gradient.setColorAt(std::clamp(at, 0.0, 1.0), colors[i].toQt());
    }
    gradient.setSpread(QGradient::PadSpread);
    drew_ = true;
    painter_.save();
    const QPointF dir = end.toQt() - start.toQt();
    const bool degenerate = std::hypot(dir.x(), dir.y()) < 1e-9;
    if (!degenerate) {
        // Without extension, clipping keeps only the band between the lines through start and end
        // that are perpendicular to the gradient; otherwise the pad spread carries the end colours
        // beyond.
        if (!extendEnd)
            painter_.setClipPath(halfPlaneBeyond(end.toQt(), -dir), Qt::IntersectClip);
        if (!extendStart)
            painter_.setClipPath(halfPlaneBeyond(start.toQt(), dir), Qt::IntersectClip);
    }
    // Fills the clip's bounding rect, or a square 200000 units wide around the origin when there
    // is no clip.
    const QRectF area = painter_.hasClipping() ? painter_.clipBoundingRect() : QRectF(-1e5, -1e5, 2e5, 2e5);
    painter_.fillRect(area, QBrush(gradient));
    painter_.restore();
}

void Painter::fillRectWithGradient(const Rect& rect, const LinearGradient& gradient)
{
    if (gradient.colors.empty())
        return;
    // Gradient points are fractions of the rect; e.g. a start of (0, 0.5) on a 100 × 40 rect at
    // (10, 20) gives (10, 40).
    const Point s(rect.x() + gradient.startPoint.x * rect.width(), rect.y() + gradient.startPoint.y * rect.height());
    const Point e(rect.x() + gradient.endPoint.x * rect.width(), rect.y() + gradient.endPoint.y * rect.height());
    painter_.save();
    painter_.setClipRect(rect.toQt(), Qt::IntersectClip);
    // Both ends extend, and the rect clip above bounds the fill.
    drawLinearGradient(gradient.colors, gradient.effectiveLocations(), s, e, true, true);
    painter_.restore();
}

void Painter::drawImage(const Image& image, const Rect& rect)
{
    if (image.isNull())
        return;
    withShadow(rect.toQt(), [&](QPainter& p) { p.drawImage(rect.toQt(), image.pixels()); });
}

void Painter::drawText(const QString& text, const Rect& rect, const Font& font, const Color& color,
                       TextAlignment alignment, bool wrap)
{
    QTextOption option;
    option.setAlignment(alignment == TextAlignment::center  ? Qt::AlignHCenter
                        : alignment == TextAlignment::right ? Qt::AlignRight
                        : alignment == TextAlignment::justified ? Qt::AlignJustify
                                                                : Qt::AlignLeft);
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    withShadow(rect.toQt(), [&](QPainter& p) {
        // The font and pen are set between save and restore, so the painter's own font and pen are
        // left as they were.
        p.save();
        p.setFont(font.toQt());
        p.setPen(color.toQt());
        p.drawText(rect.toQt(), text, option);
        p.restore();
    });
}

namespace {
// Averages each sample over a window of 2·radius+1 along a strided line, with samples outside the
// line counting as zero so that edges fade. The running sum keeps the cost linear in count; e.g.
// radius 1 on [0, 90, 0] gives [30, 30, 30].
void boxBlurLine(const int* in, int* out, int count, int stride, int radius)
{
    if (radius <= 0) {
        for (int i = 0; i < count; ++i)
            out[i * stride] = in[i * stride];
        return;
    }
    const int window = 2 * radius + 1;
    long sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < count) ? in[i * stride] : 0;
    for (int i = 0; i < count; ++i) {
        out[i * stride] = static_cast<int>(sum / window);
        const int add = i + radius + 1;
        const int drop = i - radius;
        sum += (add < count ? in[add * stride] : 0) - (drop >= 0 ? in[drop * stride] : 0);
    }
}
} // namespace

QImage Painter::shadowImage(const QImage& source, const Color& color, double blurPixels)
{
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    // Only alpha is kept: the shadow's colour comes from color, and the layer's own colours are
    // dropped.
    std::vector<int> a(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(line[x]);
    }
    // Three box passes approximate a Gaussian whose sigma is half the blur radius.
    const double sigma = blurPixels / 2.0;
    // e.g. a 10-pixel blur gives sigma 5, and sqrt(12·25/3+1) = sqrt(101) ≈ 10.05, so (10.05−1)/2
    // ≈ 4.52 rounds to a radius of 5.
    const int radius = sigma > 0 ? static_cast<int>(std::round((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)) : 0;
    // Each pass blurs the rows into tmp, then the columns back into a; a radius of 0 skips
    // blurring and leaves a hard-edged shadow.
    for (int pass = 0; pass < 3 && radius > 0; ++pass) {
        for (int y = 0; y < h; ++y)
            boxBlurLine(&a[size_t(y) * w], &tmp[size_t(y) * w], w, 1, radius);
        for (int x = 0; x < w; ++x)
            boxBlurLine(&tmp[x], &a[x], h, w, radius);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const QColor c = color.toQt();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The colour's own alpha scales the blurred alpha, and each channel is then
            // premultiplied by the result.
            const int alpha = std::clamp(int(std::lround(a[size_t(y) * w + x] * c.alphaF())), 0, 255);
            line[x] = qRgba(c.red() * alpha / 255, c.green() * alpha / 255, c.blue() * alpha / 255, alpha);
        }
    }
    return out;
}

} // namespace platform
