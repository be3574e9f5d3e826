#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/LinearGradient.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/TextAlignment.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

class Image;

// A drawing context over QPainter in the manner of a phone's 2-D drawing API:
// a current path that filling, stroking or clipping uses up, fill and stroke
// colours (black until set), line settings, and a shadow that is cast by
// whatever is drawn while it is set. Coordinates are points.
class Painter {
public:
    enum class FillRule { nonZero, evenOdd };
    enum class LineCap { butt, round, square };
    enum class LineJoin { miter, round, bevel };
    enum class DrawMode { fill, stroke, fillStroke };

    explicit Painter(QPainter& painter);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Direct drawing counts as drawing.
    QPainter& qpainter()
    {
        drew_ = true;
        return painter_;
    }
    // Whether anything was drawn through this painter.
    bool hasDrawn() const { return drew_; }

    void saveState();
    void restoreState();

    void setFillColor(const Color& color) { state_.fill = color; }
    void setStrokeColor(const Color& color) { state_.stroke = color; }
    void setLineWidth(double width) { state_.lineWidth = width; }
    void setLineCap(LineCap cap) { state_.cap = cap; }
    void setLineJoin(LineJoin join) { state_.join = join; }
    // Dash lengths in points; empty for a solid line.
    void setLineDash(double phase, std::vector<double> lengths);
    void setAlpha(double alpha);
    // The platform's default shadow colour is black at one third opacity.
    void setShadow(const Size& offset, double blur, std::optional<Color> color = Color(0, 0, 0, 1.0 / 3.0));
    void clearShadow() { state_.shadow.reset(); }

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);

    // The current path.
    void beginPath() { path_ = QPainterPath(); }
    void moveTo(const Point& p);
    void lineTo(const Point& p);
    void addCurveTo(const Point& c1, const Point& c2, const Point& end);
    void addQuadCurveTo(const Point& c, const Point& end);
    // Angles in radians, y down: clockwise is the direction of growing angle on screen.
    void addArc(const Point& center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& rect);
    void addEllipse(const Rect& rect);
    void addRoundedRect(const Rect& rect, double cornerRadius);
    void addPath(const QPainterPath& path);
    void closePath();
    const QPainterPath& currentPath() const { return path_; }
    bool isPathEmpty() const { return path_.isEmpty(); }

    void fillPath(FillRule rule = FillRule::nonZero);
    void strokePath();
    void drawPath(DrawMode mode, FillRule rule = FillRule::nonZero);
    // Intersects the clip with the current path.
    void clip(FillRule rule = FillRule::nonZero);
    void clipToRect(const Rect& rect);

    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void fillEllipse(const Rect& rect);
    void strokeEllipse(const Rect& rect);

    // Fills the clip area with the gradient along start -> end (user space).
    // Before the start and past the end the end colours extend only when asked.
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                            const Point& start, const Point& end, bool extendStart, bool extendEnd);
    // A gradient whose points are in the unit square of rect, filling rect.
    void fillRectWithGradient(const Rect& rect, const LinearGradient& gradient);

    void drawImage(const Image& image, const Rect& rect);
    // One or more lines of plain text inside rect.
    void drawText(const QString& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::left, bool wrap = true);

    // A copy of the alpha of source, blurred (Gaussian of the given radius in pixels) and tinted.
    static QImage shadowImage(const QImage& source, const Color& color, double blurPixels);

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        double dashPhase = 0;
        std::vector<double> dashes;
        struct Shadow {
            Size offset;
            double blur = 0;
            Color color;
        };
        std::optional<Shadow> shadow;
    };

    QPen pen() const;
    // Runs op, casting the current shadow first when there is one.
    void withShadow(const QRectF& userBounds, const std::function<void(QPainter&)>& op);

    QPainter& painter_;
    State state_;
    std::vector<State> stack_;
    QPainterPath path_;
    int saveDepth_ = 0;
    bool drew_ = false;
};

} // namespace platform
