#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace player {

// The built-in variables ({appId}, {location}, ... 39 in all) and the one
// place where brace placeholders are replaced: built-ins and the script
// variables {var.…} and {cookie.…}. Also keeps the device id of the
// installation and the session id of the run.
class GlobalVariablesManager {
public:
    GlobalVariablesManager() = delete;

    // Gives a built-in's text, or nothing when its source has none.
    using Source = std::function<std::optional<QString>()>;

    // The 39 built-in placeholders, braces included.
    static const QStringList& availableIdentifiers();
    static const QStringList& locationIdentifiers();
    static const QStringList& placemarkIdentifiers();
    // What a built-in without a value reads as (the localized "UNKNOWN").
    static const QString& fdNotFoundVariableValue();

    // Replaces the built-in and script placeholders of the text, each written
    // "{name}" or percent-encoded "%7Bname%7D"; everything else, other
    // placeholders and escapes included, stays exactly as given. With
    // `urlEncoded` every inserted value is encoded as a query value.
    static std::optional<QString> replaceGlobalVariables(const std::optional<QString>& string,
                                                         bool urlEncoded = false);
    // The same with every inserted value passed through `encode`.
    static std::optional<QString> replaceGlobalVariablesWith(const std::optional<QString>& string,
                                                         const std::function<QString(const QString&)>& encode);
    // The value of one entry of availableIdentifiers, never absent.
    static QString value(const QString& faldimoreKey);

    // Present, not empty and holding "{" or "}".
    static bool hasGlobalVariables(const std::optional<QString>& string);
    static bool hasLocationVariables(const std::optional<QString>& string);
    static bool hasPlacemarkVariables(const std::optional<QString>& string);

    // At launch: stores a device id on the first launch and starts the session id.
    static void buildUniqueDeviceId();
    // Extends a stored device id shorter than 20 digits to its final length.
    static void updateUniqueDeviceId();
    static QString fd_instance();
    static QString fd_session();

    // Replaces where the built-in `name` ("appId", "location", ...) takes its
    // value from, keeping its timing, and forgets its cached text.
    static void setSourceForTesting(const QString& name, Source source);
    // Default sources, empty caches, no session id.
    static void resetForTesting();
};

} // namespace player
