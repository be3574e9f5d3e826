#pragma once

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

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
