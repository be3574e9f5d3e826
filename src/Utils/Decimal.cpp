/*
 * Holds a figure exactly as a 128-bit coefficient and a count of decimals. Text is parsed digit by
 * digit, and a double first goes through exponent text with 15 significant digits. Two figures are
 * added by aligning their decimals. Any step that would pass 36 digits falls back to a double, and
 * from then on comparisons and output use that double. normalize keeps trailing zeros out of the
 * decimals, so two exact figures compare by their fields alone. Currency codes map to the decimals
 * of their minor unit.
 */
#include "Utils/Decimal.h"

#include <QByteArray>
#include <QSet>
#include <cmath>

namespace player {

namespace {

__int128 powerOfTen(int exponent)
{
    __int128 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

// Ten to the 36th: every exact coefficient's magnitude stays below it, which means at most 36
// digits and well within the range of __int128.
const __int128 limit = powerOfTen(Decimal::maxDigits);

__int128 magnitude(__int128 value)
{
    return value < 0 ? -value : value;
}

} // namespace

bool Decimal::scaleUp(__int128& coefficient, int by)
{
    if (coefficient == 0 || by == 0)
        return true;
    // The bound is checked before multiplying, so the product cannot overflow. Example: a
    // coefficient of 10^30 scaled by 6 reaches 10^30 >= limit / 10^6 and is refused.
    if (by >= maxDigits || magnitude(coefficient) >= limit / powerOfTen(by))
        return false;
    coefficient *= powerOfTen(by);
    return true;
}

bool Decimal::fitsDigits(__int128 coefficient)
{
    return magnitude(coefficient) < limit;
}

Decimal Decimal::fromInteger(qint64 value)
{
    Decimal result;
    result.coefficient_ = value;
    return result;
}

Decimal Decimal::inexact(double value)
{
    Decimal result;
    result.exact_ = false;
    result.approximate_ = value;
    return result;
}

Decimal Decimal::fromDouble(double value)
{
    // Infinities and NaN have no digits to write, so they are kept only as a double.
    if (!std::isfinite(value))
        return inexact(value);
    // Fifteen significant digits: what a double holds of any decimal written into it.
    return *fromText(QString::fromLatin1(QByteArray::number(value, 'e', 14)));
}

std::optional<Decimal> Decimal::fromText(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    QString digits;
    qint64 decimals = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !sawPoint) {
            sawPoint = true;
        } else if (c >= u'0' && c <= u'9') {
            sawDigit = true;
            if (sawPoint)
                ++decimals;
            // Leading zeros are not collected, so "0.05" keeps the digits "5" with two decimals.
            if (!digits.isEmpty() || c != u'0')
                digits.append(c);
        } else {
            // Parsing stops at the first character that is not a digit or the first point; the
            // code below accepts only an exponent there.
            break;
        }
    }
    // At least one digit is needed, so ".", "-" or "e5" is absent.
    if (!sawDigit)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        bool ok = false;
        const qint64 exponent = text.mid(i + 1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // A huge exponent is not scaled: a zero stays zero, and any other figure goes to the
        // double parse.
        if (exponent > 100000 || exponent < -100000) {
            if (digits.isEmpty())
                return Decimal();
            return inexact(text.toDouble());
        }
        // The exponent moves the point. "2.5E-3" has coefficient 25 and one decimal, and 1 - (-3)
        // gives 4 decimals: 0.0025.
        decimals -= exponent;
        i = text.size();
    }
    if (i != text.size())
        return std::nullopt;
    if (digits.isEmpty())
        return Decimal();
    if (digits.size() > maxDigits)
        return inexact(text.toDouble());
    Decimal result;
    for (const QChar c : digits)
        result.coefficient_ = result.coefficient_ * 10 + (c.unicode() - u'0');
    // Negative decimals come from a positive exponent. For "1e15", the coefficient 1 with decimals
    // -15 is scaled to 10^15 with no decimals.
    if (decimals < 0) {
        if (!scaleUp(result.coefficient_, int(-decimals)))
            return inexact(text.toDouble());
        decimals = 0;
    }
    // Trailing zeros after the point are dropped before the decimals limit is checked, so "1.50"
    // is kept as 15 with one decimal.
    while (decimals > 0 && result.coefficient_ % 10 == 0) {
        result.coefficient_ /= 10;
        --decimals;
    }
    // For example, "1e-40" would need 40 decimals and becomes inexact.
    if (decimals > maxDigits)
        return inexact(text.toDouble());
    result.decimals_ = int(decimals);
    if (negative)
        result.coefficient_ = -result.coefficient_;
    result.normalize();
    return result;
}

void Decimal::normalize()
{
    while (decimals_ > 0 && coefficient_ % 10 == 0) {
        coefficient_ /= 10;
        --decimals_;
    }
    // Zero gets no decimals, so "0.00" equals "0".
    if (coefficient_ == 0)
        decimals_ = 0;
}

Decimal& Decimal::operator+=(const Decimal& other)
{
    if (exact_ && other.exact_) {
        __int128 mine = coefficient_;
        __int128 theirs = other.coefficient_;
        // Both sides are aligned to the larger count of decimals. 1.5 (15, one decimal) plus 0.25
        // (25, two) becomes 150 + 25 = 175 with two decimals, which is 1.75.
        const int decimals = std::max(decimals_, other.decimals_);
        if (scaleUp(mine, decimals - decimals_) && scaleUp(theirs, decimals - other.decimals_)
            && magnitude(mine + theirs) < limit) {
            coefficient_ = mine + theirs;
            decimals_ = decimals;
            normalize();
            return *this;
        }
    }
    *this = inexact(toDouble() + other.toDouble());
    return *this;
}

Decimal Decimal::operator+(const Decimal& other) const
{
    Decimal result = *this;
    result += other;
    return result;
}

bool Decimal::operator==(const Decimal& other) const
{
    // This compares fields directly, which relies on normalize having given equal figures the same
    // coefficient and decimals.
    if (exact_ && other.exact_)
        return coefficient_ == other.coefficient_ && decimals_ == other.decimals_;
    return toDouble() == other.toDouble();
}

bool Decimal::isWhole() const
{
    return exact_ ? decimals_ == 0 : approximate_ == std::trunc(approximate_);
}

int Decimal::decimalPlaces() const
{
    if (exact_)
        return decimals_;
    // A non-whole inexact figure reports maxDigits, more decimals than any currency uses.
    return isWhole() ? 0 : maxDigits;
}

double Decimal::toDouble() const
{
    // An exact figure is turned into a double through its decimal text, so it is rounded only
    // once.
    return exact_ ? toString().toDouble() : approximate_;
}

QString Decimal::toString(int minDecimals) const
{
    if (!exact_)
        return QString::number(approximate_, 'g', 15);
    QString digits;
    for (__int128 rest = magnitude(coefficient_); rest > 0; rest /= 10)
        digits.prepend(QChar(u'0' + int(rest % 10)));
    // A zero coefficient gives no digits, and short digits are padded with zeros. Coefficient 5
    // with two decimals becomes "005", which prints as "0.05".
    if (digits.size() <= decimals_)
        digits = QString(decimals_ + 1 - digits.size(), u'0') + digits;
    QString text = coefficient_ < 0 ? QStringLiteral("-") : QString();
    text += digits.left(digits.size() - decimals_);
    // Extra zeros fill up to minDecimals. Coefficient 125 with one decimal, and minDecimals 2,
    // gives "12.50".
    const int shown = std::max(decimals_, minDecimals);
    if (shown > 0)
        text += u'.' + digits.right(decimals_) + QString(shown - decimals_, u'0');
    return text;
}

int currencyMinorUnits(QStringView code)
{
    static const QSet<QString> none = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                       "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
    static const QSet<QString> three = {"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};
    static const QSet<QString> four = {"CLF", "UYW"};
    // The code is trimmed and upper-cased, so " jpy" finds "JPY"; an unlisted code falls through
    // to 2.
    const QString upper = code.trimmed().toString().toUpper();
    if (none.contains(upper))
        return 0;
    if (three.contains(upper))
        return 3;
    if (four.contains(upper))
        return 4;
    return 2;
}

} // namespace player
