#pragma once

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <vector>

// Rich texts as editors and word processors write them, for the tests that
// hold a text's reading to its bounds and the bench that measures it alike.
namespace testsupport {

// A record whose style sheet has `rules` descendant rules, then a descendant
// rule and child rules over `depth` nested spans inside an <em>, a word at
// each depth: the second depth blue, the third and deeper red and underlined
// from the fourth.
inline QString nestedSpansRecord(int rules, int depth)
{
    QString html = QStringLiteral("<html><head><style>");
    for (int i = 0; i < rules; ++i)
        html += QStringLiteral(".em%1 span span span { color: #00%2 }\n").arg(i).arg(i % 90 + 10, 4, 10, QChar('0'));
    html += QStringLiteral("em span span span { color: #c00000 }\nem > span > span { color: #0000ff }\n"
                           "span > span > span > span { text-decoration: underline }\n");
    html += QStringLiteral("</style></head><body><em>");
    for (int d = 1; d <= depth; ++d)
        html += QStringLiteral("<span>w%1x ").arg(d);
    html += QStringLiteral("</span>").repeated(depth);
    return html + QStringLiteral("</em></body></html>");
}

// A photo as a rich-text editor pastes it: a PNG of about 40 KB inside the
// text, without alt.
inline QString pastedPhoto()
{
    QImage image(110, 110, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, noise.generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("<p><img src=\"data:image/png;base64,") + QString::fromLatin1(bytes.toBase64())
        + QStringLiteral("\"></p>");
}

// A word processor's export: its style sheet before the text, 20 KB of it.
inline QString longStyleBlock()
{
    QString css;
    for (int i = 0; css.size() < 20 * 1024; ++i)
        css += QStringLiteral("p.MsoStyle%1, li.MsoStyle%1 { margin: 0cm; font-size: 11pt; color: #202020 }\n").arg(i);
    return QStringLiteral("<html><head><style>") + css + QStringLiteral("</style></head><body>");
}

inline QString longComment()
{
    return QStringLiteral("<!-- ") + QStringLiteral("draft notes ").repeated(2000) + QStringLiteral(" -->");
}

} // namespace testsupport

namespace testsupport {

// Texts whose style sheets cost far more than their length, as a hostile
// author writes them: each costs a reader that counts only the selectors it
// tries seconds, or writes megabytes of declarations for Qt.
struct HostileSheet {
    const char* name;
    QString html;
};

// About `kib` KiB: a quarter of rules `[c~=a]` (or `[c*=a]`), the rest
// elements holding attributes `c` of 12 KB each: every rule is tried on
// every element.
inline QString triesOnLongAttributes(int kib, QChar operation)
{
    QString html = QStringLiteral("<style>");
    const QString rule = QStringLiteral("[c%1=a]{color:red}\n").arg(operation);
    // A little short of a quarter, so that 16 KB stays within what is read in place.
    const int rules = (kib * 1024 / 4 - 64) / int(rule.size());
    html += rule.repeated(rules) + QStringLiteral("</style>");
    const QString value = QStringLiteral("b ").repeated(6 * 1024) + u'a';
    do
        html += QStringLiteral("<p c=\"") + value + QStringLiteral("\">x</p>");
    while (html.size() < kib * 1024 - value.size());
    return html;
}

// One declaration of `declarationKib` KiB over `paragraphs` paragraphs.
inline QString longDeclarationOverParagraphs(int declarationKib, int paragraphs)
{
    return QStringLiteral("<style>p{font-family:") + QString(declarationKib * 1024, u'f')
        + QStringLiteral("}</style>") + QStringLiteral("<p>x</p>").repeated(paragraphs);
}

// A selector of `classes` classes `.a` against an element of `elementClasses` classes.
inline QString manyClasses(int classes, int elementClasses)
{
    return QStringLiteral("<style>") + QStringLiteral(".a").repeated(classes)
        + QStringLiteral("{color:red}</style><p class=\"") + QStringLiteral("b ").repeated(elementClasses - 1)
        + QStringLiteral("a\">x</p>");
}

inline std::vector<HostileSheet> hostileSheets()
{
    return {
        {"16 KB of [c~=a] tried on 12 KB attributes", triesOnLongAttributes(16, u'~')},
        {"16 KB of [c*=a] tried on 12 KB attributes", triesOnLongAttributes(16, u'*')},
        {"64 KB of [c~=a] tried on 12 KB attributes", triesOnLongAttributes(64, u'~')},
        {"an 8 KB font-family over 1000 paragraphs", longDeclarationOverParagraphs(8, 1000)},
        {"a 60 KB font-family over 8000 paragraphs", longDeclarationOverParagraphs(60, 8000)},
        {".a 4000 times against 3900 classes", manyClasses(4000, 3900)},
    };
}

} // namespace testsupport
