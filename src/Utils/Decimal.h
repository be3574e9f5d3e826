#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace player {

// A figure held as the decimal it is written as: a whole coefficient and a
// count of decimals ("19.99" is 1999 with two), so that prices add up to what
// a person adding them would write (100 times 0.10 is 10, 0.10 + 0.20 - 0.30
// is 0) and a sum keeps its cents beside large figures.
//
// Bounds: a figure or sum holds 36 digits at once and at most 36 decimals
// (1e15 + 0.10 fits many times over); past that it stops being exact
// (`isExact()` false) and carries the binary sum instead, written to 15
// significant digits. A
// number field stored as a double holds 15 significant digits: its value is
// read to those, which also drops the binary error of a product such as
// 3 × 19.99.
class Decimal {
public:
    Decimal() = default;
    static Decimal fromInteger(qint64 value);
    static Decimal fromDouble(double value);
    // Plain or exponent notation ("-0.30", "1e15", "2.5E-3"); absent when the
    // text is no number.
    static std::optional<Decimal> fromText(QStringView text);

    Decimal& operator+=(const Decimal& other);
    Decimal operator+(const Decimal& other) const;
    bool operator==(const Decimal& other) const;

    bool isExact() const { return exact_; }
    bool isWhole() const;
    // The decimals the figure needs ("12.50" needs one); a figure no longer
    // exact needs none when whole, else more than any currency has.
    int decimalPlaces() const;
    double toDouble() const;
    // Plain digits without grouping or exponent, at least `minDecimals` after
    // the point and no trailing zeros past them ("12.0" with one, "12.50" with
    // two). A figure no longer exact is written to 15 significant digits.
    QString toString(int minDecimals = 0) const;

    // The digits a figure or a sum holds at once and exactly.
    static constexpr int maxDigits = 36;
    // Multiplies `coefficient` by ten to the `by`; false, leaving it as it
    // was, when the result would pass `maxDigits` digits.
    static bool scaleUp(__int128& coefficient, int by);
    static bool fitsDigits(__int128 coefficient);

private:
    static Decimal inexact(double value);
    // Drops trailing zeros of the decimals, so that equal figures compare equal.
    void normalize();

    __int128 coefficient_ = 0;
    int decimals_ = 0;
    bool exact_ = true;
    double approximate_ = 0;
};

// The decimals of a currency's smallest unit, as ISO 4217 lists them ("JPY"
// none, "KWD" three); two for a code it does not list.
int currencyMinorUnits(QStringView code);

} // namespace player
