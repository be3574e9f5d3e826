#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {

// Asks the user for one existing file through the desktop's file dialog,
// without blocking the main loop. Main thread.
class FileChooser {
public:
    FileChooser() = delete;
    using Completion = std::function<void(const std::optional<QString>& path)>;

    // `nameFilters` as the dialog shows them ("Images (*.png *.jpg)"). The
    // completion runs once, on the main thread, with none when the user cancels.
    // Returns what closes the dialog, as a cancel, while it is up.
    static std::function<void()> choose(const QString& title, const QStringList& nameFilters, Completion completion);

    // Where the dialog opens: the user's documents folder, else the home folder.
    static QString startFolder();

    // From here on no dialog shows: every request is answered with `path`
    // (none: cancelled) on the next turn of the main queue. Absent: the desktop again.
    static void answerForTesting(std::optional<std::optional<QString>> answer);
    static int requestCount();
    // What the last request asked with.
    struct Request {
        QString title;
        QStringList nameFilters;
    };
    static Request lastRequest();
};

} // namespace platform
