#pragma once

#include <QString>
#include <optional>

namespace player {

// Fills "(field)" from the current record of the current collection and
// "(collection.field)" from the current record of the named collection.
class CollectionVariablesManager {
public:
    CollectionVariablesManager() = delete;

    // Unresolvable placeholders stay as they are. With `urlEncoded` every
    // inserted value is percent-encoded for a URL path.
    static std::optional<QString> replaceCollectionVariables(const std::optional<QString>& string, bool urlEncoded);
    // Whether the text may hold collection placeholders at all.
    static bool hasCollectionVariables(const std::optional<QString>& string);
};

} // namespace player
