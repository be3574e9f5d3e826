#pragma once

#include <QString>
#include <memory>

namespace platform {

class View;

enum class ToastPosition { top, center, bottom };

// A short message in a dark rounded box over a view that goes by itself.
// Toasts shown over one view wait for each other.
class Toast {
public:
    static constexpr double defaultDuration = 3.0;

    // The toast's view, already on `view` or queued behind the one showing.
    static std::shared_ptr<View> show(View* view, const QString& message, double duration = defaultDuration,
                                      ToastPosition position = ToastPosition::bottom);
    // The toast showing over `view`, if any.
    static View* current(const View* view);
};

} // namespace platform
