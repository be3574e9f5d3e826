#pragma once

#include <QString>

// Rich texts whose cost to Qt's import and layout grows with what they hold,
// for the tests that hold texts to their bounds and the bench that measures
// them alike.
namespace testsupport {

// A news article of about `kib` KiB: headings, paragraphs with links, lists and pictures.
inline QString article(int kib)
{
    QString html;
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += QStringLiteral("<h2>Heading %1</h2><p>Lorem ipsum dolor sit amet, <a href='https://news.invalid/%1'>"
                               "consectetur</a> adipiscing elit, sed do <b>eiusmod</b> tempor incididunt ut labore "
                               "et dolore magna aliqua &amp; more.</p><ul><li>a point</li><li>another, "
                               "<i>longer</i></li></ul><ol><li>one</li><li>two</li></ol>"
                               "<p><img src='photo%1.png' alt='Photo %1' width='300' height='200'></p>")
                    .arg(i);
    return html;
}

// A price sheet in `tables` nested tables, each with a struck-out old price.
inline QString priceSheet(int tables)
{
    return QStringLiteral("<table border=1><tr><td>Tea</td><td>").repeated(tables) + QStringLiteral("Green")
        + QStringLiteral("</td></tr><tr><td>was <s>12.00</s></td><td>now 9.99</td></tr></table>").repeated(tables);
}

// One list of `items` numbered items.
inline QString numberedList(int items)
{
    QString html = QStringLiteral("<ol>");
    for (int i = 1; i <= items; ++i)
        html += QStringLiteral("<li>item %1</li>").arg(i);
    return html + QStringLiteral("</ol>");
}

// One list of `items` one-letter items, left open.
inline QString shortItems(int items)
{
    return QStringLiteral("<ul>") + QStringLiteral("<li>a").repeated(items) + QStringLiteral("</ul>");
}

// A record whose style sheet of `rules` rules meets `kib` KiB of paragraphs.
inline QString styleSheetRecord(int rules, int kib)
{
    QString html = QStringLiteral("<html><head><style>");
    for (int i = 0; i < rules; ++i)
        html += QStringLiteral(".c%1 p { color: red }\n").arg(i);
    html += QStringLiteral("</style></head><body>");
    while (html.size() < kib * 1024)
        html += QStringLiteral("<p>x</p>");
    return html + QStringLiteral("</body></html>");
}

// A paragraph of `kib` KiB of bold and italic runs, `between` each.
inline QString runsInOneParagraph(int kib, const QString& between)
{
    QString html = QStringLiteral("<p>");
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += (i % 2 ? QStringLiteral("<b>ab</b>") : QStringLiteral("<i>cd</i>")) + between;
    return html + QStringLiteral("</p>");
}

// `characters` characters of real Thai, Hindi or Latin prose, in a bold
// paragraph; Thai as it is written, with spaces only between sentences.
enum class Prose { thai, hindi, latin };
inline QString prose(Prose language, int characters)
{
    const QString sentence = language == Prose::thai
        ? QString::fromUtf8("วันนี้อากาศดีมากเราจะไปเที่ยวทะเลกับครอบครัวและเพื่อนๆ ")
        : language == Prose::hindi ? QString::fromUtf8("आज मौसम बहुत अच्छा है और हम परिवार के साथ समुद्र तट पर जाएंगे। ")
                                   : QStringLiteral("Today the weather is fine and we go to the sea with our friends. ");
    QString text;
    while (text.size() < characters)
        text += sentence;
    text.truncate(characters);
    return QStringLiteral("<p><b>") + text + QStringLiteral("</b></p>");
}

// One word of `letters` letters with no break opportunity, at 40 px.
inline QString unbrokenWord(int letters)
{
    return QStringLiteral("<p style='font-size:40px'><b>") + QString(letters, u'w') + QStringLiteral("</b></p>");
}

// One letter bearing `marks` combining accents.
inline QString markedLetter(int marks)
{
    QString text = QStringLiteral("<p><b>a");
    for (int i = 0; i < marks; ++i)
        text += QChar(char16_t(0x0300 + i % 16));
    return text + QStringLiteral("</b></p>");
}

} // namespace testsupport
