#pragma once

#include "Platform/UI/HtmlCost.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace platform {

class AttributedString;

// Whether `text` shows its plain form while its layout is tried off the main thread.
bool awaitsItsForm(const AttributedString& text);

// An HTML text as Qt is given it: every element, attribute and character as
// this reader took them, written out so plainly that Qt cannot read them
// otherwise (names of letters, values in double quotes, '<', '>' and '&'
// escaped in text and values, every element closed), so that nothing Qt
// builds escaped the bounds.
struct HtmlForLayout {
    QString html;
    // Past HtmlLimits' depths: not to be given to Qt at all.
    bool tooDeep = false;
    // So tall, counted generously, that Qt's layout could not end.
    bool tooTall = false;
    // Qt's work on it, as HtmlLimits counts it.
    qint64 cost = 0;

    bool laysOutInPlace() const { return !tooDeep && !tooTall && cost <= HtmlLimits::maxCostInPlace; }
    bool worthTrying() const { return !tooDeep && !tooTall && cost <= HtmlLimits::maxCostTried; }
};

// Qt numbers every list from 1 upward and ignores an item's value: the list
// of an `<ol start>` or `<ol reversed>`, or one with an `<li value>`, carries
// in its number prefix, after this mark, "r" when its numbers go down and
// its first number if it has one (else 1, or its item count going down); an
// item with a value carries
// the value in its block's state, plus `listValueOffset`. Their markers are
// drawn from these.
inline constexpr char16_t listStartMark = u'\uE000';
inline constexpr int listValueOffset = 2 * HtmlLimits::maxListStart;

// `inlinePicture`, when given, is asked for every attribute value that is a
// data: address and answers what stands in its place: nothing for a picture
// that cannot be had, which then shows its alt text.
HtmlForLayout htmlForLayout(const QString& html,
                            const std::function<QString(const QString& dataUrl)>& inlinePicture = {});

// The text a reader sees in `html`: tags dropped, entities decoded as a
// browser decodes them, blank runs collapsed outside <pre>, lines and
// paragraphs on lines of their own, list items with their number or bullet,
// pictures by their alt text; what scripts, styles and a document's head hold
// left out. One pass.
QString plainTextOfHtml(QStringView html);
// What a reader sees first: plainTextOfHtml's first `enough` characters or
// so, read from no more than `pieces` tags and runs of text, however long the
// pictures' data, style sheets and comments they pass.
QString plainTextOfHtmlHead(QStringView html, qsizetype enough, qsizetype pieces);

// The character a named character reference of today's HTML stands for
// ("eacute": é, "check": ✓), named without its ";"; absent for names HTML
// doesn't define and for the few that stand for two characters. Case-sensitive,
// as HTML is.
std::optional<char32_t> htmlEntityCharacter(QStringView name);

} // namespace platform
