#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/View.h"

namespace platform {

// A thin bar filled from the left by a progress from 0 to 1.
class ProgressView : public View {
public:
    // How long an animated change takes to fill.
    static constexpr double fillSeconds = 0.25;

    ProgressView();

    double progress() const { return progress_; }
    virtual void setProgress(double progress, bool animated = false);
    const Color& progressTintColor() const { return tint_; }
    void setProgressTintColor(const Color& color);
    const Color& trackTintColor() const { return track_; }
    void setTrackTintColor(const Color& color);

    Size intrinsicContentSize() const override { return {noIntrinsicMetric, 2}; }
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }
    // The part drawn filled, which follows the progress, animated or not.
    double shownProgress() const { return shown_; }
    void setShownProgress(double shown);
    bool isFilling() const { return animator_.isRunning(); }

private:
    double progress_ = 0;
    double shown_ = 0;
    Color tint_{0, 0.478, 1};
    Color track_{0.72, 0.72, 0.72};
    Animator animator_;
};

} // namespace platform
