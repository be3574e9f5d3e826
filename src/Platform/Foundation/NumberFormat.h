#pragma once

#include <QString>

namespace platform {

// Numbers as text with "." as the decimal separator and no grouping, whatever
// the process or user locale: these texts go into addresses, file names and ids.
class NumberFormat {
public:
    // printf's "%.<decimals>f": rounded to the nearest, ties to even.
    static QString fixed(double value, int decimals);
    // printf's "%f".
    static QString fixed(double value) { return fixed(value, 6); }
    // The fewest digits that read back as the same double; a whole number keeps
    // one decimal ("5.0"); very large or small magnitudes use an exponent ("1e+16").
    static QString shortest(double value);
    // The same for a 32-bit float: 45.5f gives "45.5", -73.6f gives "-73.6".
    static QString shortest(float value);
    // An integer in decimal, without grouping.
    static QString integer(qint64 value) { return QString::number(value); }
};

} // namespace platform
