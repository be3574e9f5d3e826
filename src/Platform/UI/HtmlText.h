#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace platform {

class AttributedString;

// Whether `text` shows its plain form while its layout is tried off the main thread.
bool awaitsItsForm(const AttributedString& text);

// What Qt's rich-text import and layout may be given. Figures are Qt 6.4's
// setHtml and layout at 320 px on this project's 8-core build machine under
// load. Nested tables double the cost with each level (a price table with a
// struck-out price: 3.8 ms at 5 levels, 30 ms at 8, 137 ms at 10, and the
// stack overflows in the thousands); other nesting is cheap (256 nested
// divs 0.9 ms, list items 3.6 ms, spans 0.5 ms).
struct HtmlLimits {
    static constexpr int maxDepth = 256;
    static constexpr int maxTableDepth = 8;
    // In cost units: one per character Qt is given, times 3 for each table
    // around it (a row's characters cost 2.3-6.6 times an article's). An
    // article of 150 KiB (155 k units) takes 87 ms on an idle machine, 240 ms
    // on a busy one; 1,000 table rows (159 k) 150-187 ms; 300 KiB of article
    // 169-331 ms. Up to this, a text is laid out in place.
    static constexpr qint64 maxCostInPlace = 256 * 1024;
    // Past this a text takes seconds (1,200 KiB of article: 0.9 s), and is not
    // even tried.
    static constexpr qint64 maxCostTried = 4 * 1024 * 1024;
};

// An HTML text as Qt is given it: every element, attribute and character as
// this reader took them, written out so plainly that Qt cannot read them
// otherwise (names of letters, values in double quotes, '<', '>' and '&'
// escaped in text and values, every element closed), so that nothing Qt
// builds escaped the bounds.
struct HtmlForLayout {
    QString html;
    // Past HtmlLimits' depths: not to be given to Qt at all.
    bool tooDeep = false;
    qint64 cost = 0;

    bool laysOutInPlace() const { return !tooDeep && cost <= HtmlLimits::maxCostInPlace; }
    bool worthTrying() const { return !tooDeep && cost <= HtmlLimits::maxCostTried; }
};

// `inlinePicture`, when given, is asked for every attribute value that is a
// data: address and answers what stands in its place: nothing for a picture
// that cannot be had, which then shows its alt text.
HtmlForLayout htmlForLayout(const QString& html,
                            const std::function<QString(const QString& dataUrl)>& inlinePicture = {});

// Whether `html` can be laid out in place, at once.
bool htmlLaysOutQuickly(const QString& html);

// The text a reader sees in `html`: tags dropped, entities decoded as a
// browser decodes them, blank runs collapsed outside <pre>, lines and
// paragraphs on lines of their own, list items with their number or bullet,
// pictures by their alt text; what scripts, styles and a document's head hold
// left out. One pass.
QString plainTextOfHtml(QStringView html);

// The character a named character reference of today's HTML stands for
// ("eacute": é, "check": ✓), named without its ";"; absent for names HTML
// doesn't define and for the few that stand for two characters. Case-sensitive,
// as HTML is.
std::optional<char32_t> htmlEntityCharacter(QStringView name);

} // namespace platform
