#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace platform {

// An sRGB colour with alpha, components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color white(double w, double a = 1) { return {w, w, w, a}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    // The default colour of label text.
    static constexpr Color labelDefault() { return {0, 0, 0, 1}; }

    // "#RGB", "#RRGGBB" or "#RRGGBBAA", with or without '#'; absent when malformed.
    static std::optional<Color> fromHex(const QString& text);
    // "#RRGGBB", or "#RRGGBBAA" with alpha; components rounded to the nearest byte.
    QString hexString(bool withAlpha = false) const;

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Color& o) const = default;

    QColor toQt() const;
    static Color fromQt(const QColor& c);
};

} // namespace platform
