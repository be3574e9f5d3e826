/*
 * Estimates the cost of laying out text and CSS. ShapingCost charges for each complex-script
 * character, for a letter's combining marks (squared up to a cap), and for each word's length
 * squared. LayoutReach sums the CSS lengths it finds, in pixels.
 */
#include "Platform/UI/HtmlCost.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Each character of these scripts ends the running word and is not counted as a letter.
bool breaksWithinWords(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

} // namespace

void ShapingCost::add(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing) {
            // Marks build up on the letter before them and are charged when the next character
            // that is not a mark arrives.
            ++marks;
            continue;
        }
        endLetter();
        if (QChar::isSpace(c)) {
            endWord();
            continue;
        }
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Latin && script != QChar::Script_Greek
            && script != QChar::Script_Cyrillic && script != QChar::Script_Inherited)
            work += perComplexCharacter;
        if (breaksWithinWords(script))
            endWord();
        else
            ++letters;
    }
}

void ShapingCost::endLetter()
{
    // The charge is quadratic up to the cap, then linear. If the cap is at least 3, three marks
    // cost nine times perMarkOnLetter.
    work += HtmlLimits::perMarkOnLetter * double(marks) * double(std::min(marks, HtmlLimits::marksCountedTwice));
    marks = 0;
}

void ShapingCost::endWord()
{
    endLetter();
    // Squares the letter count: "hello world" costs 25 + 25 units, while "helloworld" costs 100.
    work += HtmlLimits::perLetterInWordSquared * double(letters) * double(letters);
    letters = 0;
}

double LayoutReach::inPixels(double value, QStringView unit)
{
    static const QHash<QString, double> pixelsPer = {
        {"px", 1},  {"pt", 4.0 / 3}, {"pc", 16},  {"in", 96},  {"cm", 37.8},   {"mm", 3.78}, {"q", 0.945},
        {"em", 24}, {"rem", 24},     {"ex", 12},  {"ch", 12},  {"vw", 6.67},   {"vh", 6.67}, {"vmin", 6.67},
        {"vmax", 6.67}};
    // Units match in any case. An unknown unit, a bare number or a percentage gives 0, and a
    // negative value counts by its size; 12pt gives 16.
    const auto it = pixelsPer.constFind(unit.toString().toLower());
    return it == pixelsPer.constEnd() ? 0 : std::abs(value) * *it;
}

double LayoutReach::lengthsIn(QStringView css)
{
    static const QRegularExpression length(
        QStringLiteral("([a-z-]*)\\s*:?\\s*(?<![\\w#.\\-])[+-]?(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?([a-z%]*)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!std::any_of(css.begin(), css.end(), [](QChar c) { return c.isDigit(); }))
        return 0;
    double sum = 0;
    QString property;
    for (auto it = length.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A match with no property name keeps the previous one, so in "margin: 1px 2px" both
        // lengths belong to margin.
        if (!m.capturedView(1).isEmpty())
            property = m.captured(1).toLower();
        const double value = (m.captured(2) + m.captured(3)).toDouble();
        const QStringView unit = m.capturedView(4);
        const double px = inPixels(value, unit);
        // For "font-size: 12pt; line-height: 150%", font becomes at least 16 and lineFactor at
        // least 1.5. The sum gains 16, since a percentage is 0 pixels.
        if (property == u"font-size")
            font = std::max(font, px);
        else if (property == u"line-height")
            lineFactor = std::max(lineFactor, unit == u"%" ? value / 100 : unit.isEmpty() ? value : px / font);
        sum += px;
    }
    return sum;
}

qint64 plainTextCost(QStringView text, double perComplexCharacter)
{
    ShapingCost shaping{perComplexCharacter};
    shaping.add(text);
    shaping.endWord();
    // The endWord call above charges the last word. Capping at 1e15 keeps the value inside
    // qint64's range before the conversion.
    return qint64(std::ceil(std::min(HtmlLimits::perCharacter * double(text.size()) + shaping.work, 1e15)));
}

} // namespace platform
