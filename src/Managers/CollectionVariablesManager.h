#pragma once

#include <QString>
#include <functional>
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
    // The same with every inserted value passed through `encode`.
    static std::optional<QString> replaceCollectionVariablesWith(const std::optional<QString>& string,
                                                             const std::function<QString(const QString&)>& encode);
    // Whether the text may hold collection placeholders at all.
    static bool hasCollectionVariables(const std::optional<QString>& string);
};

} // namespace player
