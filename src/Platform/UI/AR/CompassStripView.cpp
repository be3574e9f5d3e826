/*
 * Draws a band of compass ticks by placing each direction at an x that grows linearly with its
 * signed angle from the heading, scaled so that half the field of view reaches the edge. There is
 * a tick every 10 degrees and a label every 30, with north in red. When north is out of sight, an
 * arrow at the nearer edge takes its place. The setters fold or clamp their value and ask for a
 * redraw.
 */
#include "Platform/UI/AR/CompassStripView.h"

#include "Platform/Location/Geodesy.h"
#include "Platform/UI/Painter.h"

#include <cmath>

namespace platform {

namespace {

const Color northColor(0.90, 0.22, 0.18);
const Color markColor = Color::white(1, 0.9);
const Color markerColor(0.91, 0.48, 0.18);

// The four cardinal directions get letters; other labelled directions show their degrees.
QString labelOf(int direction)
{
    switch (direction) {
    case 0: return QStringLiteral("N");
    case 90: return QStringLiteral("E");
    case 180: return QStringLiteral("S");
    case 270: return QStringLiteral("W");
    default: return QString::number(direction);
    }
}

} // namespace

CompassStripView::CompassStripView()
{
    setBackgroundColor(Color::white(0, 0.45));
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::redraw);
}

void CompassStripView::setHeading(double degrees)
{
    heading_ = normalizedDegrees(degrees);
    setNeedsDisplay();
}

void CompassStripView::setFieldOfView(double degrees)
{
    // The clamp keeps the half field above zero, so xOf never divides by zero.
    fieldOfView_ = std::clamp(degrees, 1.0, 179.0);
    setNeedsDisplay();
}

double CompassStripView::xOf(double direction) const
{
    const double w = bounds().width();
    // Width 300, field 60: a direction 15 degrees right of the heading lands at 150 + 15/30 * 150
    // = 225, and one 30 degrees right lands at 300.
    return w / 2 + degreesRightOf(direction, heading_) / (fieldOfView_ / 2) * (w / 2);
}

std::optional<double> CompassStripView::northX() const
{
    // Exactly at half the field still counts as in sight.
    if (std::abs(degreesRightOf(0, heading_)) > fieldOfView_ / 2)
        return std::nullopt;
    return xOf(0);
}

bool CompassStripView::northIsToTheLeft() const
{
    return degreesRightOf(0, heading_) < 0;
}

void CompassStripView::draw(Painter& painter, const Rect&)
{
    const double w = bounds().width(), h = bounds().height();
    const Font font = Font::boldSystemFont(11);
    const double half = fieldOfView_ / 2;
    // With north out of sight its arrow takes the edge nearer to it.
    const bool arrow = !northX();
    const bool arrowLeft = arrow && northIsToTheLeft();
    // Heading 5 and field 60 give first = floor(-25/10) * 10 = -30, and the loop runs to 45.
    // Negative or overshooting values are folded by normalizedDegrees before they are drawn.
    const int first = int(std::floor((heading_ - half) / 10)) * 10;
    for (int d = first; d <= heading_ + half + 10; d += 10) {
        const int direction = int(normalizedDegrees(d));
        const double x = xOf(direction);
        // Labels are 40 wide, so a 20 point margin keeps ticks whose labels are partly visible.
        if (x < -20 || x > w + 20)
            continue;
        const bool labelled = direction % 30 == 0;
        painter.setFillColor(markColor);
        painter.fillRect(Rect(x - 0.5, h - (labelled ? 8 : 5), 1, labelled ? 8 : 5));
        // Labels within 40 points of the arrow's edge are skipped so they don't collide with the
        // 30-wide arrow text.
        const bool underArrow = arrow && (arrowLeft ? x < 40 : x > w - 40);
        if (labelled && !underArrow)
            painter.drawText(labelOf(direction), Rect(x - 20, 2, 40, 14), font,
                             direction == 0 ? northColor : markColor, TextAlignment::center, false);
    }

    if (arrow) {
        const bool left = arrowLeft;
        painter.drawText(left ? QStringLiteral("\u25C2N") : QStringLiteral("N\u25B8"),
                         Rect(left ? 4 : w - 34, 2, 30, 14), font, northColor,
                         left ? TextAlignment::left : TextAlignment::right, false);
    }

    // An upward triangle at the bottom middle marks the heading.
    painter.setFillColor(markerColor);
    painter.beginPath();
    painter.moveTo(Point(w / 2 - 5, h));
    painter.lineTo(Point(w / 2 + 5, h));
    painter.lineTo(Point(w / 2, h - 6));
    painter.closePath();
    painter.fillPath();
}

} // namespace platform
