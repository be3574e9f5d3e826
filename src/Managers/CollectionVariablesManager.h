#pragma once

#include <QString>
#include <optional>

namespace player {

// Collection placeholders in parentheses.
class CollectionVariablesManager {
public:
    CollectionVariablesManager() = delete;

    // The text with its placeholders filled from the current records,
    // percent-encoded when asked. For now no collection is known, so the
    // text comes back as it was.
    static std::optional<QString> replaceCollectionVariables(const std::optional<QString>& string, bool urlEncoded);
};

} // namespace player
