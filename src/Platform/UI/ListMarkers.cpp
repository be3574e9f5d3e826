/*
 * Widens list indents so that numbered markers fit, and draws the markers of lists whose numbering
 * Qt doesn't produce. fitListMarkers walks the blocks once. At each list's first block it decodes
 * a prefix that starts with listStartMark into private format properties, hides Qt's own markers
 * for such numbered lists and records them in doc.listsNumberedFrom. It then measures the widest
 * marker and adds what overflows one indent, summed over the enclosing lists, to each block's
 * margin. drawListMarkers must run after it: it reads those properties back through itemNumbers
 * and paints each marker beside its item's first line.
 */
#include "Platform/UI/ListMarkers.h"

#include "Platform/UI/HtmlText.h"
#include "Platform/UI/TextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextList>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace platform::richtext {

namespace {

// Private list-format properties, numbered past UserProperty so that they can't clash with Qt's
// own: the first item's number, the style the list had before its markers were hidden, and whether
// the numbers count down.
enum ListProperty { firstNumber = QTextFormat::UserProperty + 1, ownStyle, numbersGoDown };

// Greedy subtraction that includes the subtractive pairs, in lower case: 1994 takes m, cm, xc and
// iv, giving "mcmxciv".
QString romanNumeral(int n)
{
    static const std::pair<int, const char*> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                           {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                           {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
    QString out;
    for (const auto& [value, text] : numerals)
        for (; n >= value; n -= value)
            out += QLatin1String(text);
    return out;
}

// Bijective base 26, built from the last letter back: 28 gives 'b' from 27 % 26, then n = 27 / 26
// = 1 gives 'a', so the result is "ab".
QString alphabetic(int n)
{
    QString out;
    for (; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'a' + (n - 1) % 26));
    return out;
}

// A numbered list's marker for item `number`, as Qt writes its own: in a
// right-to-left block, its suffix first.
QString markerText(const QTextListFormat& format, int style, int number, bool rightToLeft = false)
{
    QString text;
    switch (style) {
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
        // Zero and negative numbers have no letter or numeral form and fall back to decimal, as do
        // roman numbers above 4999.
        text = number > 0 ? alphabetic(number) : QString::number(number);
        break;
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        text = number > 0 && number < 5000 ? romanNumeral(number) : QString::number(number);
        break;
    default:
        text = QString::number(number);
    }
    if (style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListUpperRoman)
        text = text.toUpper();
    // A list without a suffix of its own gets "."; right to left, prefix "(", text "3" and suffix
    // ")" come out as ")3(".
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    return rightToLeft ? suffix + text + format.numberPrefix() : format.numberPrefix() + text + suffix;
}

bool isNumbered(int style)
{
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha
        || style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman
        || style == QTextListFormat::ListUpperRoman;
}

// The number of each item of a list whose markers are drawn here.
std::vector<int> itemNumbers(const QTextList& list)
{
    const QTextListFormat format = list.format();
    const int step = format.boolProperty(numbersGoDown) ? -1 : 1;
    std::vector<int> numbers;
    numbers.reserve(size_t(list.count()));
    int next = format.intProperty(firstNumber);
    for (int i = 0; i < list.count(); ++i) {
        const int state = list.item(i).userState();
        // A userState at or above listValueOffset - HtmlLimits::maxListStart carries the item's
        // own value, offset by listValueOffset, and the items after it count on from that value.
        const int value = state >= listValueOffset - HtmlLimits::maxListStart ? state - listValueOffset : next;
        numbers.push_back(value);
        // Summed in 64 bits and clamped to ±INT_MAX, so that a value at INT_MAX stays there
        // instead of overflowing.
        next = int(std::clamp<qint64>(qint64(value) + step, -INT_MAX, INT_MAX));
    }
    return numbers;
}

} // namespace

void fitListMarkers(TextDocument& doc)
{
    const QPaintDevice* device = doc.documentLayout()->paintDevice();
    // Markers are measured on the paint device, so the indent is scaled by its logical DPI over
    // 96.
    const double scale = device ? device->logicalDpiY() / 96.0 : 1.0;
    const double indent = doc.indentWidth() * scale;
    // How much wider than its indent each list's widest marker is.
    QHash<QTextList*, double> wider;
    // The lists each block is nested in, by level, with what they and the
    // lists around them add to the indent.
    std::vector<std::pair<int, double>> around;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list)
            continue;
        auto seen = wider.constFind(list);
        if (seen == wider.constEnd()) {
            QTextListFormat format = list->format();
            const int style = format.style();
            std::vector<int> numbers;
            // The prefix carries the numbering instead of text: the mark and the last character
            // are cut off, a leading 'r' means counting down, and the rest is the first number.
            // Without a number, a downward list starts at its item count.
            if (const QString prefix = format.numberPrefix(); prefix.startsWith(QChar(listStartMark))) {
                QStringView rest = QStringView(prefix).mid(1).chopped(1);
                const bool down = rest.startsWith(u'r');
                rest = rest.mid(down ? 1 : 0);
                bool given = false;
                const int first = rest.toInt(&given);
                // The prefix is emptied so that the encoding never shows. The numbered style is
                // made undefined so that Qt draws no marker, and it is kept in ownStyle.
                format.setNumberPrefix(QString());
                format.setProperty(firstNumber, given ? first : down ? list->count() : 1);
                format.setProperty(numbersGoDown, down);
                format.setProperty(ownStyle, style);
                if (isNumbered(style))
                    format.setStyle(QTextListFormat::ListStyleUndefined);
                list->setFormat(format);
                if (isNumbered(style)) {
                    doc.listsNumberedFrom.emplace_back(list);
                    numbers = itemNumbers(*list);
                }
            } else if (isNumbered(style) && list->count() > 0) {
                numbers = {1, list->count()};
            }
            // Of a long list, or one Qt numbers, the ends, the extremes and the
            // longest roman numerals tell.
            if (numbers.size() > 200 || (!numbers.empty() && !format.hasProperty(firstNumber))) {
                // A Qt-numbered list of 30 items, {1, 30}, becomes {1, 30, 1, 30, 8, 18, 28}.
                const auto [least, most] = std::minmax_element(numbers.begin(), numbers.end());
                std::vector<int> telling = {numbers.front(), numbers.back(), *least, *most};
                for (int n : {8, 18, 28, 38, 88, 188, 288, 388, 888, 1888, 2888, 3888})
                    if (n >= *least && n <= *most)
                        telling.push_back(n);
                numbers = std::move(telling);
            }
            // Bullet lists have no numbers, so widest stays 0 and their own extra is 0. Otherwise
            // an indent of 40 and a widest marker of 52.3 give ceil(12.3) = 13.
            double widest = 0;
            if (!numbers.empty()) {
                // Each item's marker is drawn in that item's own font.
                QSet<QString> measured;
                // Fonts are compared by key, so items that share a font are measured once. Each
                // marker is measured with the one space that drawListMarkers leaves before the
                // text.
                for (int i = 0; i < list->count(); ++i) {
                    const QFont font = list->item(i).charFormat().font();
                    if (measured.contains(font.key()))
                        continue;
                    measured.insert(font.key());
                    const QFontMetricsF metrics(font, device);
                    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
                    for (int n : numbers)
                        widest = std::max(widest, metrics.horizontalAdvance(markerText(format, style, n)) + space);
                }
            }
            // Each list's markers have one indent of room, beside the text of the list around it.
            seen = wider.insert(list, std::max(0.0, std::ceil(widest - indent)));
        }
        // `around` is a stack by indent level. Entries at this level or deeper belong to lists
        // already left, so after popping them the top is the innermost enclosing list, and its
        // running extra is added to this list's own.
        const int level = list->format().indent();
        while (!around.empty() && around.back().first >= level)
            around.pop_back();
        const double extra = (around.empty() ? 0 : around.back().second) + *seen;
        around.emplace_back(level, extra);
        if (extra <= 0)
            continue;
        // On the marker's side: the right in a right-to-left block.
        QTextBlockFormat format = block.blockFormat();
        if (block.textDirection() == Qt::RightToLeft)
            format.setRightMargin(format.rightMargin() + extra);
        else
            format.setLeftMargin(format.leftMargin() + extra);
        QTextCursor(block).setBlockFormat(format);
    }
}

void drawListMarkers(const TextDocument& doc, QPainter& painter, const QRectF& clip, const QColor& textColour)
{
    // QPointer reads as null for a list deleted since fitListMarkers ran.
    for (const QPointer<QTextList>& list : doc.listsNumberedFrom) {
        if (!list)
            continue;
        const QTextListFormat format = list->format();
        // The format's own style is undefined by now; the real one is in ownStyle.
        const int style = format.intProperty(ownStyle);
        const std::vector<int> numbers = itemNumbers(*list);
        for (int i = 0; i < list->count(); ++i) {
            const QTextBlock block = list->item(i);
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            const QRectF rect = doc.documentLayout()->blockBoundingRect(block);
            // The rect is stretched from x = -1 to past the document's width, so that a marker in
            // the margin still meets the clip. A null clip draws every marker.
            if (!clip.isNull() && !clip.intersects(rect.adjusted(-rect.left() - 1, 0, doc.size().width(), 0)))
                continue;
            const QTextLine line = layout->lineAt(0);
            const QFont font = block.charFormat().font();
            const QFontMetricsF metrics(font, doc.documentLayout()->paintDevice());
            const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
            const QString text = markerText(format, style, numbers[size_t(i)], rightToLeft);
            const double space = metrics.horizontalAdvance(QLatin1Char(' '));
            // Left to right, the marker ends one space before the first line's text; right to
            // left, it starts one space after it.
            const double x = rightToLeft ? rect.left() + line.naturalTextRect().right() + space
                                         : rect.left() + line.naturalTextRect().left() - space
                    - metrics.horizontalAdvance(text);
            // The marker stands on the page, outside the item's background: it
            // takes the item's colour only where that is not meant for one.
            const QTextCharFormat item = block.charFormat();
            const bool ownColour = item.hasProperty(QTextFormat::ForegroundBrush)
                && !block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)
                && !item.hasProperty(QTextFormat::BackgroundBrush);
            painter.save();
            painter.setFont(font);
            painter.setPen(ownColour ? item.foreground().color() : textColour);
            // markerText already put an RTL marker in visual order, so it is laid out left to
            // right as composed.
            painter.setLayoutDirection(Qt::LeftToRight);
            painter.drawText(QPointF(x, rect.top() + line.y() + line.ascent()), text);
            painter.restore();
        }
    }
}

} // namespace platform::richtext
