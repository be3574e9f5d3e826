#pragma once

#include <QPointer>
#include <QWidget>

namespace platform {

class View;

// The desktop widget that shows a window, for views backed by a native widget
// (the web view): their widgets become its children, placed at the view's frame
// times the host's scale. Offscreen there is no host and such widgets stay hidden.
class NativeViewHost {
public:
    NativeViewHost() = delete;

    // `window` is the root of a view tree; main thread only.
    static void attach(const View* window, QWidget* widget, double scale);
    static void setScale(const View* window, double scale);
    // Native widgets of the window are taken back before the host goes.
    static void detach(const View* window);

    static QWidget* widget(const View* window);
    // Whether any window shows on a desktop (none offscreen).
    static bool hasAny();
    static double scale(const View* window);
};

} // namespace platform
