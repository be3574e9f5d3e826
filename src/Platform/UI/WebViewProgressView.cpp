/*
 * Shows and hides the page-load bar. A progress below 1 stops any running fade and shows the bar
 * at full alpha. Progress 1 lets the base class fill the bar, then one linear animation holds it,
 * fades it and finally empties it.
 */
#include "Platform/UI/WebViewProgressView.h"

#include <algorithm>

namespace platform {

void WebViewProgressView::setProgress(double progress, bool animated)
{
    if (progress < 1.0) {
        fade_.stop();
        setAlpha(1);
        ProgressView::setProgress(progress, animated);
        return;
    }
    ProgressView::setProgress(progress, animated);
    fadeOut();
}

void WebViewProgressView::fadeOut()
{
    // The bar is seen full for a moment, after its fill has arrived there.
    const double wait = (isFilling() ? fillSeconds : 0.0) + fadeDelaySeconds;
    const double total = wait + fadeSeconds;
    fade_.start(
        total,
        [this, wait, total](double t) {
            // Example with no fill running: wait 0.1, total 0.37. At t 0.5, elapsed is 0.185, so
            // alpha is 1 − 0.085/0.27 ≈ 0.69.
            const double elapsed = t * total;
            setAlpha(1.0 - std::clamp((elapsed - wait) / fadeSeconds, 0.0, 1.0));
        },
        [this](bool finished) {
            // An interrupted fade, such as one stopped by new progress, must not empty a bar that
            // is loading again.
            if (!finished)
                return;
            setAlpha(0);
            setShownProgress(0);
        },
        Animator::Curve::linear);
}

} // namespace platform
