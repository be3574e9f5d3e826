#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// The cost model of a rich text: what Qt's import and layout of it cost, and
// how tall it may grow, counted as this player's reader goes through it.
namespace platform {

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
    // A style sheet's work on a text, in characters: those its selectors
    // compare, plus styleWorkPerTry for each part of one tried on an element,
    // plus styleWorkPerCharacterWritten for each character of the
    // declarations it writes onto elements, which Qt parses again at each.
    // At most styleWorkPerCharacter per character of the text (a few
    // milliseconds for a text read in place, and declarations of a few times
    // its length); past it, the sheet is dropped.
    static constexpr qint64 styleWorkPerCharacter = 64;
    static constexpr qint64 leastStyleWork = 256 * 1024;
    static constexpr qint64 styleWorkPerTry = 8;
    static constexpr qint64 styleWorkPerCharacterWritten = 16;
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

// Qt's shaping and line breaking of text, beyond what its length costs: the
// characters of scripts other than the simple ones, the letters of each
// word that cannot break, the marks on each letter.
struct ShapingCost {
    double perComplexCharacter = HtmlLimits::perComplexCharacter;
    double work = 0;
    qint64 letters = 0;
    qint64 marks = 0;

    void add(QStringView text);
    void endLetter();
    void endWord();
};

// How tall a text may grow in Qt's layout, in pixels, counted generously:
// every length a style or an attribute asks for, and every element and line
// of text at the largest font and line height the text asks for anywhere.
// Each length alone is bounded; their sum is what Qt's layout cannot get past.
struct LayoutReach {
    double pixels = 0;
    double font = 24;
    double lineFactor = 1.2;

    double line() const { return font * lineFactor; }

    static double inPixels(double value, QStringView unit);
    // The sum of the lengths in a style, noting its font size and line height.
    double lengthsIn(QStringView css);
};

// Qt's work on `text` laid out plain, as HtmlLimits counts it; a complex
// script's character at `perComplexCharacter`.
qint64 plainTextCost(QStringView text, double perComplexCharacter = HtmlLimits::perComplexCharacter);

} // namespace platform
