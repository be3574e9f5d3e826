#pragma once

#include <QString>
#include <memory>

namespace platform {

class View;

enum class ToastPosition { top, center, bottom };

// A short message in a dark rounded box that goes by itself. It is shown over
// a view, its anchor, but lives in the window's toast layer, in front of
// everything the window shows (native pages and the anchor's neighbours
// included), so that no ancestor cuts it and no sibling paints over it. It is
// as wide as its text needs, up to the window's width less a margin, and lies
// at the anchor's top, centre or bottom, kept inside the window's safe area.
// Toasts shown over one view wait for each other.
class Toast {
public:
    static constexpr double defaultDuration = 3.0;

    // The toast's view, already shown or queued behind the one showing over
    // `view`. Without a window, it shows in front of the rest of `view`'s tree.
    static std::shared_ptr<View> show(View* view, const QString& message, double duration = defaultDuration,
                                      ToastPosition position = ToastPosition::bottom);
    // The toast showing over `view`, if any.
    static View* current(const View* view);

    // For the window: the layer its toasts show in, which places them again
    // from their anchors whenever it changes size.
    static std::shared_ptr<View> makeLayer();
};

} // namespace platform
