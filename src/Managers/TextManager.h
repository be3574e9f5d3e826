#pragma once

#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

namespace player {

// The text store of the data folder: "t0.ndx" maps a key to a byte range of
// "t0.fs", which holds the texts back to back.
class TextManager {
public:
    static TextManager& sharedInstance();
    // Reads the index of the current data folder again.
    void resetForTesting();

    // The text of a key; absent for an unknown key, an empty or invalid
    // range, invalid UTF-8, or a missing store.
    std::optional<QString> string(const QString& name) const;

private:
    struct Range {
        int32_t start = 0;
        int32_t end = 0;
    };
    std::optional<Range> range(const QString& name) const;

    TextManager();
    void loadIndex();

    mutable std::mutex mutex_;
    QHash<QString, Range> textIndexes_;
};

} // namespace player
