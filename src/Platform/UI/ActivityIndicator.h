/*
 * Declares a spinner view that keeps its style, colour, running flag and hide-when-stopped setting
 * as plain fields, next to an Animator member and an integer phase; sizing and drawing come
 * through View overrides.
 */
#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/View.h"

namespace platform {

enum class ActivityIndicatorStyle { white, whiteLarge, gray };

// A spinning wheel of spokes that shows something is under way.
class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::white);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    const Color& color() const { return color_; }
    void setColor(const Color& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    Size intrinsicContentSize() const override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    // Returns true to the View hook, so a change of size asks for the wheel to be drawn again.
    bool redrawsOnSizeChange() const override { return true; }

private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool animating_ = false;
    // Starts true while animating_ starts false, so a new indicator starts out stopped with hiding
    // on.
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    Animator spinner_;
};

} // namespace platform
