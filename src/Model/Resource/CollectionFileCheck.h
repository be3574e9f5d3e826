#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace player {

// Whether a downloaded file may stand as a collection's working copy: SQLite
// reads every record of it, and it holds the tables and columns the player
// reads (`items` with its key `plovID` and a column for each field listed in
// `fields`; `datesets` when a field needs it). The file comes from the
// network, so the check is bounded whatever it holds: it reads through
// ordinary cursors, whose depth SQLite caps, never through the integrity
// check's recursion; a value may not be larger than the file; and it gives up
// past its time. It blocks: never call it on the main thread.
class CollectionFileCheck {
public:
    // Why the file at `path` can't be used; none when it can.
    static std::optional<QString> faultOf(const QString& path);

    static std::chrono::milliseconds timeLimit();
    // Tests shorten it to reach the bound.
    static void setTimeLimit(std::chrono::milliseconds limit);
};

} // namespace player
