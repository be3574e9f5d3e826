#pragma once

#include <QColor>
#include <functional>
#include <optional>

namespace platform {

// Asks the user for a colour in a small dialog over the app's window, no wider
// nor taller than it (the desktop's own colour dialog is wider than a phone's
// window), without blocking the main loop. Main thread.
class ColorChooser {
public:
    ColorChooser() = delete;
    using Completion = std::function<void(const std::optional<QColor>& colour)>;

    // Starts at `initial`. The completion runs once, on the main thread, with
    // none when the user cancels. Returns what closes the dialog, as a cancel, while it is up.
    static std::function<void()> choose(const QColor& initial, Completion completion);

    // From here on no dialog shows: every request is answered with `colour`
    // (none: cancelled) on the next turn of the main queue. Absent: the dialog again.
    static void answerForTesting(std::optional<std::optional<QColor>> answer);
    static int requestCount();
};

} // namespace platform
