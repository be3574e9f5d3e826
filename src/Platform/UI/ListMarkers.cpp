#include "Platform/UI/ListMarkers.h"

#include "Platform/UI/HtmlText.h"
#include "Platform/UI/TextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <cmath>

namespace platform::richtext {

namespace {

enum ListProperty { firstNumber = QTextFormat::UserProperty + 1, ownStyle };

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

QString alphabetic(int n)
{
    QString out;
    for (; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'a' + (n - 1) % 26));
    return out;
}

// A numbered list's marker for item `number`, as Qt writes its own.
QString markerText(const QTextListFormat& format, int style, int number)
{
    QString text;
    switch (style) {
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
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
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    return format.numberPrefix() + text + suffix;
}

bool isNumbered(int style)
{
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha
        || style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman
        || style == QTextListFormat::ListUpperRoman;
}

} // namespace

void fitListMarkers(TextDocument& doc)
{
    QSet<QTextList*> seen;
    double widest = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list || seen.contains(list))
            continue;
        seen.insert(list);
        QTextListFormat format = list->format();
        int first = 1;
        int style = format.style();
        if (const QString prefix = format.numberPrefix(); prefix.startsWith(QChar(listStartMark))) {
            first = prefix.mid(1).chopped(1).toInt();
            format.setNumberPrefix(QString());
            format.setProperty(firstNumber, first);
            format.setProperty(ownStyle, style);
            if (isNumbered(style))
                format.setStyle(QTextListFormat::ListStyleUndefined);
            list->setFormat(format);
            if (isNumbered(style))
                doc.listsNumberedFrom.emplace_back(list);
        }
        if (!isNumbered(style) || list->count() == 0)
            continue;
        const QFontMetricsF metrics(list->item(0).charFormat().font(), doc.documentLayout()->paintDevice());
        const int last = first + list->count() - 1;
        // The longest numbers are at the ends, and a roman one in between.
        for (int n : {first, last, std::max(first, std::min(last, 8)), std::max(first, std::min(last, 88))})
            widest = std::max(widest, metrics.horizontalAdvance(markerText(format, style, n)) +
                                          metrics.horizontalAdvance(QLatin1Char(' ')));
    }
    const QPaintDevice* device = doc.documentLayout()->paintDevice();
    const double scale = device ? device->logicalDpiY() / 96.0 : 1.0;
    if (widest > doc.indentWidth() * scale)
        doc.setIndentWidth(std::ceil(widest / scale) + 1);
}

void drawListMarkers(const TextDocument& doc, QPainter& painter, const QRectF& clip)
{
    for (const QPointer<QTextList>& list : doc.listsNumberedFrom) {
        if (!list)
            continue;
        const QTextListFormat format = list->format();
        const int first = format.intProperty(firstNumber);
        const int style = format.intProperty(ownStyle);
        for (int i = 0; i < list->count(); ++i) {
            const QTextBlock block = list->item(i);
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            const QRectF rect = doc.documentLayout()->blockBoundingRect(block);
            if (!clip.isNull() && !clip.intersects(rect.adjusted(-rect.left() - 1, 0, 0, 0)))
                continue;
            const QTextLine line = layout->lineAt(0);
            const QFont font = block.charFormat().font();
            const QFontMetricsF metrics(font, doc.documentLayout()->paintDevice());
            const QString text = markerText(format, style, first + i);
            const double x = rect.left() + line.naturalTextRect().left() - metrics.horizontalAdvance(QLatin1Char(' '))
                - metrics.horizontalAdvance(text);
            QTextCharFormat colour = block.charFormat();
            if (!colour.hasProperty(QTextFormat::ForegroundBrush) && block.begin() != block.end())
                colour = block.begin().fragment().charFormat();
            painter.save();
            painter.setFont(font);
            if (colour.hasProperty(QTextFormat::ForegroundBrush))
                painter.setPen(colour.foreground().color());
            painter.drawText(QPointF(x, rect.top() + line.y() + line.ascent()), text);
            painter.restore();
        }
    }
}

} // namespace platform::richtext
