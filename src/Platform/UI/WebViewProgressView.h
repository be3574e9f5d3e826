#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/ProgressView.h"

namespace platform {

// The thin bar a web page's load draws along the top of the page. Once the
// load is complete (progress 1) it fades out and empties; the next progress
// below 1 brings it back, filling from where that load stands.
class WebViewProgressView : public ProgressView {
public:
    static constexpr double fadeDelaySeconds = 0.1;
    static constexpr double fadeSeconds = 0.27;

    void setProgress(double progress, bool animated = false) override;

private:
    void fadeOut();

    Animator fade_;
};

} // namespace platform
