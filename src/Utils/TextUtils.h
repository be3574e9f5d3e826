#pragma once

#include <QString>
#include <optional>

namespace player {

// Prepares a text of the app for display: built-in and script placeholders,
// then collection placeholders, and line feeds as "<br/>" in HTML.
class TextUtils {
public:
    TextUtils() = delete;

    struct CheckedText {
        std::optional<QString> text;
        // What the text held before replacement, so that a view knows what to
        // follow: placeholders at all, the position, the place, a collection.
        bool hasGlobalVariables = false;
        bool hasLocationVariables = false;
        bool hasPlacemarkVariables = false;
        bool hasCollectionVariables = false;
    };

    static std::optional<QString> replace(const std::optional<QString>& text);
    static CheckedText checkAndReplace(const std::optional<QString>& text);
};

} // namespace player
