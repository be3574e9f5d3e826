#pragma once

#include <QString>

namespace player {

// Whether a text is HTML: it holds a tag ("<b>", "</p>", "<br/>") or one of
// the entities "&lt;", "&gt;", "&amp;", "&quot;", "&apos;". A comparison such
// as "a < b and c > d" is plain text.
bool hasHtml(const QString& text);

} // namespace player
