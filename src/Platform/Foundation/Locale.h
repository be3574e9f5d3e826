#pragma once

#include <QString>
#include <optional>

namespace platform {

// A locale by its ICU identifier ("es_ES", "en", "zh_Hant_TW").
class Locale {
public:
    explicit Locale(const QString& identifier);

    // The user's locale: from the environment (LANG and the like) unless a
    // test has set another.
    static Locale current();
    static void setCurrentForTesting(const std::optional<QString>& identifier);

    QString identifier() const { return identifier_; }
    // "es"; absent for the root locale.
    std::optional<QString> languageCode() const;
    // "ES"; absent when the identifier names no region.
    std::optional<QString> regionCode() const;
    // "," for "de_DE", "." for "en_US".
    QString decimalSeparator() const;

private:
    QString identifier_;
};

} // namespace platform
