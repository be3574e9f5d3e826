/*
 * Finds HTML in text by a tag-shaped pattern first, then by five literal entity spellings.
 */
#include "Utils/HtmlDetection.h"

#include <QRegularExpression>

namespace player {

bool hasHtml(const QString& text)
{
    // A letter must follow "<" or "</", so "a < b and c > d" never matches.
    static const QRegularExpression tag(QStringLiteral(R"(<\/?[A-Za-z][^>]*>)"));
    if (tag.match(text).hasMatch())
        return true;
    for (const char* entity : {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"})
        if (text.contains(QLatin1String(entity)))
            return true;
    return false;
}

} // namespace player
