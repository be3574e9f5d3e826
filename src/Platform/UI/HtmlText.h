#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace platform {

class AttributedString;

// Whether `text` shows its plain form while its layout is tried off the main thread.
bool awaitsItsForm(const AttributedString& text);

// What Qt's rich-text import and layout may be given, and what they cost.
// Costs are microseconds of Qt 6.4's setHtml and layout at 320 px on one idle
// core of this project's build machine, measured on what they grow with:
// nested tables double the cost with each level (and the stack overflows in
// the thousands); one list's items and one word's runs cost by their square.
struct HtmlLimits {
    static constexpr int maxDepth = 256;
    static constexpr int maxTableDepth = 8;
    // 180 k characters of paragraphs: 63 ms.
    static constexpr double perCharacter = 0.35;
    // 8,000 divs: 62 ms.
    static constexpr double perElement = 8;
    // 1,000 rows of 4 cells: 206 ms; a row of 400 cells 19 ms. Doubles inside
    // each further table (a price sheet in 10 tables: 137 ms).
    static constexpr double perCell = 50;
    // The parts of style sheet selectors this reader tries on a text's
    // elements at most, per character of the text (a few milliseconds for a
    // text read in place); past it, the sheet is dropped.
    static constexpr qint64 styleMatchingPerCharacter = 10;
    static constexpr qint64 leastStyleMatching = 100'000;
    // Items of one list: 5,000 take 0.53 s, 10,000 3.0 s.
    static constexpr double perListItemSquared = 0.03;
    // Runs (or pictures) with no break between them: 8,000 take 0.65 s,
    // 16,000 2.7 s; with spaces between, 24,000 take 0.34 s.
    static constexpr double perRunInWordSquared = 0.01;
    // A character of a script Qt shapes or breaks by dictionary (Thai,
    // Devanagari, Han, Arabic and the rest). Shaping it costs up to 15 per
    // character (14,000 of Thai: 203 ms), but a worker shaping it holds Qt's
    // process-wide font lock, which the main thread then waits for whenever it
    // draws or measures: at that rate a flung list of Thai and Hindi rows
    // waited 84-103 ms, against 24-56 ms with its rows shaped in place. So
    // only texts long enough to stall a frame by themselves go to a worker.
    static constexpr double perComplexCharacter = 1;
    // Shaped on the main thread, as a stand-in always is, such a character
    // costs Qt's worst rate: 2,000 characters of Thai took 39-44 ms a width.
    static constexpr double perComplexCharacterInPlace = 15;
    // Letters with no break opportunity between them, by their square: one
    // word of 14,000 letters at 40 px took 204 ms.
    static constexpr double perLetterInWordSquared = 0.00105;
    // Combining marks on one letter, by their count times their count up to
    // 4,000, past which Qt's cost per mark stops growing: 4,000 marks took
    // 62 ms to lay out, 14,000 380 ms to bind.
    static constexpr double perMarkOnLetter = 0.0068;
    static constexpr qint64 marksCountedTwice = 4000;
    // Up to this a text is imported and laid out on the main thread.
    static constexpr qint64 maxCostInPlace = 5'000;
    // Up to this, on a worker while its plain form shows; past it, it stays plain.
    static constexpr qint64 maxCostTried = 2'000'000;
    // The largest length, in pixels, a text may ask of Qt; Qt's layout
    // loops on values past its fixed-point range.
    static constexpr int maxLength = 4000;
    static constexpr int maxSpan = 100;
    static constexpr int maxListStart = 1'000'000;
    // Qt's layout never ends once a document passes about 8.4 million pixels
    // in height (2,700 paragraphs with a 4,000 px margin: 108 ms; 3,000: not
    // done in 20 s). Past this, counted generously, a text stays plain.
    static constexpr double maxReach = 6'000'000;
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

// Qt's work on `text` laid out plain, as HtmlLimits counts it; a complex
// script's character at `perComplexCharacter`.
qint64 plainTextCost(QStringView text, double perComplexCharacter = HtmlLimits::perComplexCharacter);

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
