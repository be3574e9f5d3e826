#pragma once

#include "Model/Element/LineElement.h"
#include "Views/Element/ElementView.h"

namespace player {

// A horizontal separator: a strip 7 points high with one line through its
// middle, in the colour of the app's default section style or black.
class LineElementView : public ElementView {
public:
    static constexpr double margin = 1.0;
    static constexpr double height = 5.0;

    explicit LineElementView(std::shared_ptr<Element> element);

    std::shared_ptr<LineElement> lineElement() const;
    // The colour lines are drawn in.
    static platform::Color lineColor();
};

// Strokes the line of a LineElementView.
class LineView : public platform::View {
public:
    LineView(LineStyle style, platform::Color color);

    LineStyle style() const { return style_; }
    const platform::Color& color() const { return color_; }

    void draw(platform::Painter& painter, const platform::Rect& rect) override;

private:
    LineStyle style_;
    platform::Color color_;
};

} // namespace player
