#pragma once

#include <QString>

namespace platform {

// What a text's HTML may cost before Qt's rich-text import lays it out: its
// import and layout grow with the square of the nesting and far faster with
// nested tables, and a deep enough nesting overflows the stack. HTML from a
// record, a file or the network is outside input, so past these it is shown
// as plain text instead.
struct HtmlLimits {
    static constexpr int maxDepth = 64;
    static constexpr int maxTableDepth = 4;
    static constexpr qsizetype maxLength = 64 * 1024;
};

// Whether `html` stays within HtmlLimits; one pass over the text.
bool htmlLaysOutQuickly(const QString& html);

// The text a reader sees in `html`: tags dropped, entities decoded, blank runs
// collapsed, blocks and line breaks on lines of their own; one pass.
QString plainTextOfHtml(const QString& html);

} // namespace platform
