/*
 * Builds a line element's view: a strip of fixed height, 1 + 5 + 1 = 7 points, that holds a
 * LineView filling it unless the element is missing or its style is none. LineView strokes one
 * horizontal line through its middle, in the colour lineColor picks, solid, dashed, dotted or
 * shadowed by style.
 */
#include "Views/Element/LineElementView.h"

#include "Managers/ShadingManager.h"
#include "Model/Section/Section.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Painter.h"

namespace player {

LineElementView::LineElementView(std::shared_ptr<Element> element) : ElementView(std::move(element))
{
    // The height is set before the style check, so a line of style none still keeps its 7 points
    // of room.
    makeConstraints([](platform::ConstraintMaker& make) { make.height().equalTo(height + 2 * margin); });
    auto line = lineElement();
    if (!line || line->style == LineStyle::none)
        return;
    auto lineView = std::make_shared<LineView>(line->style, lineColor());
    addSubview(lineView);
    lineView->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

std::shared_ptr<LineElement> LineElementView::lineElement() const
{
    return std::dynamic_pointer_cast<LineElement>(element());
}

platform::Color LineElementView::lineColor()
{
    const auto style = Section::defaultStyle();
    // Black is used when there is no default style, when its lineDownShading is negative, or when
    // that shading gives no colour.
    if (style && style->lineDownShading >= 0) {
        if (auto color = ShadingManager::sharedInstance().shading(style->lineDownShading)->color())
            return *color;
    }
    return platform::Color::black();
}

LineView::LineView(LineStyle style, platform::Color color) : style_(style), color_(color)
{
    setBackgroundColor(std::nullopt);
}

void LineView::draw(platform::Painter& painter, const platform::Rect&)
{
    if (style_ == LineStyle::none)
        return;
    // In the 7-point strip the line runs at y = 3.5.
    const double y = bounds().height() / 2;
    painter.beginPath();
    painter.moveTo({0, y});
    painter.lineTo({bounds().width(), y});
    painter.closePath();
    painter.setLineWidth(1.0);
    painter.setStrokeColor(color_);
    switch (style_) {
    case LineStyle::none:
    case LineStyle::solid:
        break;
    case LineStyle::dashed:
        // Dashes 3 points long with 6-point gaps.
        painter.setLineDash(0, {3, 6});
        painter.setLineCap(platform::Painter::LineCap::butt);
        break;
    case LineStyle::dotted:
        painter.setLineWidth(2.0);
        // Zero-length dashes with round caps on a 2-point line draw a dot every 4 points.
        painter.setLineDash(0, {0, 4});
        painter.setLineCap(platform::Painter::LineCap::round);
        break;
    case LineStyle::shaded:
        // The shadow, offset (3, 5) with blur 5, is set between save and restore so it stays off
        // the painter afterwards; this case strokes on its own and returns.
        painter.saveState();
        painter.setShadow({3, 5}, 5);
        painter.strokePath();
        painter.restoreState();
        return;
    }
    painter.strokePath();
}

} // namespace player
