#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/View.h"

#include <functional>

namespace platform {

// A circular progress ring: a track circle and an arc clockwise from the top
// for a value between 0 and 100, with the value in its middle.
class ProgressRing : public View {
public:
    static constexpr double minValue = 0;
    static constexpr double maxValue = 100;

    ProgressRing();

    double value() const { return value_; }
    // Kept between 0 and 100; ends a running animation without its completion.
    void setValue(double value);
    // Animates from the current value to `value` over the duration, then calls
    // the completion on the main thread. A new animation replaces a running one,
    // whose completion then never runs.
    void startProgress(double value, double seconds, std::function<void()> completion = {});
    bool isAnimating() const { return animator_.isRunning(); }

    double ringWidth() const { return ringWidth_; }
    void setRingWidth(double width);
    const Color& ringColor() const { return ringColor_; }
    void setRingColor(const Color& color);
    const Color& trackColor() const { return trackColor_; }
    void setTrackColor(const Color& color);
    bool showsValueLabel() const { return showsValue_; }
    void setShowsValueLabel(bool shows);
    const Color& fontColor() const { return fontColor_; }
    void setFontColor(const Color& color);

    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    void show(double value);

    double value_ = 0;
    double ringWidth_ = 10;
    Color ringColor_{0, 0.478, 1};
    Color trackColor_{0.85, 0.85, 0.85};
    Color fontColor_ = Color::black();
    bool showsValue_ = true;
    Animator animator_;
};

} // namespace platform
