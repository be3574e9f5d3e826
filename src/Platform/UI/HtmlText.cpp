/*
 * Reads HTML the way a browser's tokenizer does, rewrites it for Qt's rich-text import, and counts
 * what Qt's import and layout of the result will cost. A Tokenizer yields text, start-tag, end-tag
 * and ignored tokens over the caller's string; write() walks them, decodes entities, bounds
 * lengths and counts in attributes and styles, closes implied siblings, wraps stray rows and cells
 * in a table, and inlines the declarations a StyleSheet matches, while tallying work, depth and
 * layout reach. htmlForLayout gathers the text's style sheets with styleSheetOf, writes once with
 * them, and writes again without them if matching ran past its budget. plainTextOf walks the same
 * tokens to a plain form with list numbers, bullets and line breaks.
 */
#include "Platform/UI/HtmlText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Compares without regard to case against each name in turn, so its cost grows with the list's
// length; an empty list matches nothing.
bool oneOf(QStringView name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Only ASCII letters, so a '<' followed by any other letter never starts a tag in the Tokenizer.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The five characters HTML counts as white space; a no-break space and other Unicode spaces stay
// text here.
bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Elements with no content and no end tag: write() emits them without putting them on its open
// stack, so they are never closed.
bool isVoid(QStringView name)
{
    return oneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                        "track", "wbr"});
}

// Their content is text up to their end tag, never markup.
bool holdsRawText(QStringView name)
{
    // After any of these that is not self-closed, the Tokenizer reads everything up to "</name" as
    // one text token.
    return oneOf(name, {"script", "style", "noscript", "title", "textarea", "xmp", "iframe", "noembed", "noframes"});
}

// Never shown, in either form.
bool isHidden(QStringView name)
{
    // Callers skip every token after one of these up to its end tag, so nothing inside is written
    // or counted.
    return oneOf(name, {"script", "noscript", "iframe", "noembed", "noframes", "template"});
}

// Opening one of these ends an open one of its kind in the same list or
// table, as HTML does; the kind's name, or empty for other elements.
QLatin1String siblingKind(QStringView name)
{
    // "td" and "th" share a kind, so a "<th>" ends an open "<td>" as well; "dt" and "dd" likewise.
    if (oneOf(name, {"td", "th"}))
        return QLatin1String("cell");
    if (oneOf(name, {"dt", "dd"}))
        return QLatin1String("term");
    // Each of these ends only an open element of its own name.
    for (const char* kind : {"p", "li", "tr", "option"})
        if (name.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0)
            return QLatin1String(kind);
    return {};
}

// The search for an open sibling stops at these, so an "<li>" inside a nested list never closes
// the outer list's item.
bool endsSiblingSearch(QStringView name)
{
    return oneOf(name, {"table", "ul", "ol", "dl", "select"});
}

// plainTextOf starts a new line at these; isRun counts none of them as a run.
bool startsLine(QStringView name)
{
    return oneOf(name, {"div", "li", "tr", "dt", "dd", "pre", "address", "center", "section", "article", "header",
                        "footer", "nav", "aside", "figure", "figcaption", "body", "html", "hr", "caption"});
}

// plainTextOf leaves a blank line at these, rather than the single break of startsLine.
bool startsParagraph(QStringView name)
{
    return oneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "dl", "table"});
}

// Built once, on first use, from the included table: a name without its '&' and ';' maps to its
// text, which may be more than one code point, as htmlEntityCharacter checks.
const QHash<QString, QString>& namedEntities()
{
    static const QHash<QString, QString> table = [] {
        static const struct {
            const char* name;
            const char16_t* text;
        } entries[] = {
#include "Platform/UI/HtmlEntityTable.inc"
        };
        QHash<QString, QString> t;
        t.reserve(qsizetype(std::size(entries)));
        for (const auto& e : entries)
            t.insert(QString::fromLatin1(e.name), QString::fromUtf16(e.text));
        return t;
    }();
    return table;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The names HTML also reads without their ";", from before it asked for one.
bool isLegacyEntity(QStringView name)
{
    // Built once; every lookup makes a QString of the name, so callers try short names only.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* n :
             {"AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "COPY",   "Ccedil",
              "ETH",    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc",  "Igrave", "Iuml",
              "LT",     "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",   "QUOT",   "REG",
              "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",  "acute",  "aelig",
              "agrave", "amp",    "aring",  "atilde", "auml",   "brvbar", "ccedil", "cedil",  "cent",   "copy",
              "curren", "deg",    "divide", "eacute", "ecirc",  "egrave", "eth",    "euml",   "frac12", "frac14",
              "frac34", "gt",     "iacute", "icirc",  "iexcl",  "igrave", "iquest", "iuml",   "laquo",  "lt",
              "macr",   "micro",  "middot", "nbsp",   "not",    "ntilde", "oacute", "ocirc",  "ograve", "ordf",
              "ordm",   "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",   "raquo",  "reg",
              "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times",  "uacute", "ucirc",
              "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"})
            set.insert(QString::fromLatin1(n));
        return set;
    }();
    return names.contains(name.toString());
}

// More than 8 digits are refused before conversion, and a failed conversion gives 0, which is
// refused too. Zero, values past 0x10FFFF and surrogates give nothing, and the '&' stays text. For
// "&#65;" the digits "65" give code 65, one character.
std::optional<QString> characterOfCode(QStringView digits, bool hex)
{
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    const uint code = digits.toUInt(nullptr, hex ? 16 : 10);
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}

// The text of the character reference at `start` ('&') and the position past
// it; absent when there is none, and the '&' is text. Without its ';', a
// reference is read as a browser reads it: a number, or the longest legacy
// name, which inside an attribute's value stands only before a character
// that cannot go on a name ("?a=1&copy=2" keeps its "&copy").
std::optional<std::pair<QString, qsizetype>> readEntity(QStringView html, qsizetype start, bool inAttribute)
{
    // At most 40 characters past the '&' are scanned for the ';', stopping at '&', '<' or a space,
    // so a stray '&' in a long text costs a bounded number of steps.
    constexpr qsizetype longest = 40;
    qsizetype end = start + 1;
    while (end < html.size() && end - start <= longest && html[end] != u';' && html[end] != u'&' && html[end] != u'<'
           && !isHtmlSpace(html[end]))
        ++end;
    // "&#" opens a numeric reference, "&#x" or "&#X" a hexadecimal one.
    const bool numeric = start + 1 < html.size() && html[start + 1] == u'#';
    const bool hex = numeric && start + 2 < html.size() && (html[start + 2] == u'x' || html[start + 2] == u'X');
    // With its ';', a numeric body of digits only is read whole; one with any other character
    // falls through to the reading without ';' below, which takes just its leading digits. A name
    // is looked up whole in the full table.
    if (end < html.size() && html[end] == u';') {
        const QStringView body = html.mid(start + 1, end - start - 1);
        if (numeric) {
            const QStringView digits = body.mid(hex ? 2 : 1);
            const bool digitsOnly = std::all_of(digits.begin(), digits.end(),
                                                [hex](QChar c) { return hex ? isAsciiHexDigit(c) : isAsciiDigit(c); });
            if (digitsOnly) {
                if (const auto c = characterOfCode(digits, hex))
                    return std::pair{*c, end + 1};
                return std::nullopt;
            }
        } else if (const auto it = namedEntities().constFind(body.toString()); it != namedEntities().constEnd())
            return std::pair{*it, end + 1};
    }
    // Without a ';', only the leading digits are read: "&#65abc" gives one character and leaves
    // "abc" as text. No digits at all give an empty view, which characterOfCode refuses.
    if (numeric) {
        const qsizetype first = start + (hex ? 3 : 2);
        qsizetype last = first;
        while (last < html.size() && (hex ? isAsciiHexDigit(html[last]) : isAsciiDigit(html[last])))
            ++last;
        if (const auto c = characterOfCode(html.mid(first, last - first), hex))
            return std::pair{*c, last};
        return std::nullopt;
    }
    // Legacy names are at most 6 characters long, so only the first 6 letters and digits after the
    // '&' are tried.
    constexpr qsizetype longestLegacy = 6;
    qsizetype run = start + 1;
    while (run < html.size() && run - start <= longestLegacy && (isAsciiLetter(html[run]) || isAsciiDigit(html[run])))
        ++run;
    // Longest name first: for "&notit" the tries are "notit", "noti", then "not", which is legacy,
    // so outside an attribute it reads as that entity followed by "it".
    for (qsizetype nameEnd = run; nameEnd > start + 1; --nameEnd) {
        if (!isLegacyEntity(html.mid(start + 1, nameEnd - start - 1)))
            continue;
        // Inside an attribute, the first legacy name found, followed by a letter, digit or '=',
        // leaves the whole '&' as text; a shorter name is not tried.
        if (inAttribute && nameEnd < html.size()
            && (isAsciiLetter(html[nameEnd]) || isAsciiDigit(html[nameEnd]) || html[nameEnd] == u'='))
            return std::nullopt;
        // Dereferenced without a check: each legacy name is expected in namedEntities too.
        return std::pair{*namedEntities().constFind(html.mid(start + 1, nameEnd - start - 1).toString()), nameEnd};
    }
    return std::nullopt;
}

// Without an '&' the text is copied as it stands. Otherwise each '&' is replaced by what
// readEntity reads and scanning resumes past it, or the '&' is kept when nothing is read: "a &lt;
// b &x" becomes "a < b &x".
QString decoded(QStringView text, bool inAttribute)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'&')
            if (const auto entity = readEntity(text, i, inAttribute)) {
                out += entity->first;
                i = entity->second;
                continue;
            }
        out += text[i++];
    }
    return out;
}

// An attribute's value as a browser reads it.
QString decoded(QStringView value)
{
    return decoded(value, true);
}

// Text between tags as a browser reads it.
QString decodedText(QStringView text)
{
    return decoded(text, false);
}

// One piece of HTML as a browser's reader takes it.
struct Token {
    // begin and end are offsets into the string the Tokenizer reads, and name and every attribute
    // view point into it, so that string must outlive the token. A value is still encoded;
    // hasValue tells "checked" from checked="".
    enum Kind { text, startTag, endTag, ignored } kind = text;
    qsizetype begin = 0;
    qsizetype end = 0;
    QStringView name;
    bool selfClosing = false;
    struct Attribute {
        QStringView name;
        QStringView value;
        bool hasValue = false;
    };
    std::vector<Attribute> attributes;
};

// Holds a view of the HTML, the position of the next token, and, after a raw-text start tag, the
// name whose end tag closes its text. Each next() fills one token and moves past it.
class Tokenizer {
public:
    explicit Tokenizer(QStringView html) : html_(html) {}

    // Returns false once the whole text is read; the token passed in is reused, so its attributes
    // and flags are reset first.
    bool next(Token& token)
    {
        const qsizetype n = html_.size();
        if (at_ >= n)
            return false;
        token.attributes.clear();
        token.selfClosing = false;
        token.name = {};
        token.begin = at_;
        // After a start tag like "<style>", everything up to a case-insensitive "</style" is one
        // text token; a "</" before some other name is skipped two characters at a time, and with
        // no end tag the text runs to the end. The end name is cleared before returning, so the
        // end tag itself is then read as a tag, and no empty text token is made when it follows at
        // once.
        if (!rawTextEnd_.isEmpty()) {
            // Inside a raw-text element: text up to its end tag.
            qsizetype close = at_;
            for (;;) {
                close = html_.indexOf(u"</", close);
                if (close < 0 || html_.mid(close + 2).startsWith(rawTextEnd_, Qt::CaseInsensitive))
                    break;
                close += 2;
            }
            rawTextEnd_ = {};
            if (close != at_) {
                token.kind = Token::text;
                at_ = close < 0 ? n : close;
                token.end = at_;
                return true;
            }
        }
        // Text runs to the next '<'; a '<' as the very last character is text too.
        if (html_[at_] != u'<' || at_ + 1 >= n) {
            token.kind = Token::text;
            qsizetype end = html_.indexOf(u'<', at_ + 1);
            at_ = end < 0 ? n : end;
            token.end = at_;
            return true;
        }
        const QChar c = html_[at_ + 1];
        // A raw-text element starts only when its tag is not self-closed, so "<script/>" leaves
        // the rest as markup.
        if (isAsciiLetter(c)) {
            token.kind = Token::startTag;
            readTag(token, at_ + 1);
            if (!token.selfClosing && holdsRawText(token.name))
                rawTextEnd_ = token.name;
            return true;
        }
        // "</" and a letter is an end tag; its attributes are read past but callers use only its
        // name.
        if (c == u'/' && at_ + 2 < n && isAsciiLetter(html_[at_ + 2])) {
            token.kind = Token::endTag;
            readTag(token, at_ + 2);
            return true;
        }
        // A comment ends at the first "-->" searched for from after "<!--"; one that never ends
        // swallows the rest of the text.
        if (c == u'!' && html_.mid(at_ + 2).startsWith(u"--")) {
            const qsizetype close = html_.indexOf(u"-->", at_ + 4);
            at_ = close < 0 ? n : close + 3;
            token.kind = Token::ignored;
            token.end = at_;
            return true;
        }
        if (c == u'!' || c == u'?' || c == u'/') {
            // A declaration or a broken tag: gone up to the next '>'.
            const qsizetype close = html_.indexOf(u'>', at_ + 1);
            // With no '>', the rest of the text goes with it.
            at_ = close < 0 ? n : close + 1;
            token.kind = Token::ignored;
            token.end = at_;
            return true;
        }
        // A '<' that starts nothing is text.
        token.kind = Token::text;
        const qsizetype end = html_.indexOf(u'<', at_ + 1);
        at_ = end < 0 ? n : end;
        token.end = at_;
        return true;
    }

private:
    // From the name's first letter; a quote opens a value only right after
    // an '=', anywhere else it is part of a name.
    void readTag(Token& token, qsizetype i)
    {
        // The name runs to a space, '/' or '>'. Then each round skips spaces and slashes, noting
        // whether the last one skipped was a '/', so selfClosing holds only when a '/' stands
        // right before the closing '>'.
        const qsizetype n = html_.size();
        const qsizetype nameStart = i;
        while (i < n && !isHtmlSpace(html_[i]) && html_[i] != u'/' && html_[i] != u'>')
            ++i;
        token.name = html_.mid(nameStart, i - nameStart);
        for (;;) {
            while (i < n && (isHtmlSpace(html_[i]) || html_[i] == u'/')) {
                token.selfClosing = html_[i] == u'/';
                ++i;
            }
            if (i >= n)
                break;
            if (html_[i] == u'>') {
                ++i;
                break;
            }
            // Any attribute after a '/' undoes its closing meaning: "<br/ x>" is not self-closed.
            token.selfClosing = false;
            const qsizetype attributeStart = i;
            // The first character always belongs to the name, so in "<a =x>" the attribute is
            // named "=x", with no value.
            ++i; // An '=' can start a name.
            while (i < n && !isHtmlSpace(html_[i]) && html_[i] != u'/' && html_[i] != u'>' && html_[i] != u'=')
                ++i;
            Token::Attribute attribute{html_.mid(attributeStart, i - attributeStart), {}, false};
            qsizetype j = i;
            while (j < n && isHtmlSpace(html_[j]))
                ++j;
            // Spaces may surround the '='. A quoted value runs to the same quote, or to the end
            // when it never closes; an unquoted one runs to a space or '>', so a '/' stays in it
            // ("href=a/" keeps "a/").
            if (j < n && html_[j] == u'=') {
                ++j;
                while (j < n && isHtmlSpace(html_[j]))
                    ++j;
                attribute.hasValue = true;
                if (j < n && (html_[j] == u'"' || html_[j] == u'\'')) {
                    const qsizetype close = html_.indexOf(html_[j], j + 1);
                    const qsizetype end = close < 0 ? n : close;
                    attribute.value = html_.mid(j + 1, end - j - 1);
                    i = close < 0 ? n : close + 1;
                } else {
                    const qsizetype valueStart = j;
                    while (j < n && !isHtmlSpace(html_[j]) && html_[j] != u'>')
                        ++j;
                    attribute.value = html_.mid(valueStart, j - valueStart);
                    i = j;
                }
            }
            // Duplicate attributes are all kept, in order; write takes the first style, styleFor
            // the first id and class.
            token.attributes.push_back(attribute);
        }
        // Past the '>', or at the end of the text when the tag never closes.
        token.end = i;
        at_ = i;
    }

    QStringView html_;
    qsizetype at_ = 0;
    QStringView rawTextEnd_;
};

// write drops tags and attributes whose names fail this and writes the others unescaped, so a name
// it writes holds no quote, space or '<'.
bool isPlainName(QStringView name)
{
    if (name.isEmpty() || !(isAsciiLetter(name[0]) || name[0] == u'_' || name[0] == u':'))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':' || c == u'.';
    });
}

// '&', '<' and '>' always; '"' only in a value, which write always puts between double quotes.
void appendEscaped(QString& out, QStringView text, bool inValue)
{
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else if (inValue && c == u'"')
            out += QLatin1String("&quot;");
        else
            out += c;
    }
}

// The largest magnitude Qt is given in a unit; absent for what is no length.
std::optional<double> largestIn(QStringView unit)
{
    // maxLength in each absolute unit, by integer division: 3000 pt, 250 pc, 41 in, 105 cm, 1000
    // mm. Units relative to fonts, the viewport or the parent get fixed magnitudes. Units are
    // looked up in lower case.
    static const QHash<QString, double> largest = {
        {"px", HtmlLimits::maxLength}, {"pt", HtmlLimits::maxLength * 3 / 4}, {"pc", HtmlLimits::maxLength / 16},
        {"in", HtmlLimits::maxLength / 96}, {"cm", HtmlLimits::maxLength / 38}, {"mm", HtmlLimits::maxLength / 4},
        {"q", HtmlLimits::maxLength}, {"em", 200}, {"rem", 200}, {"ex", 400}, {"ch", 400}, {"vw", 1000},
        {"vh", 1000}, {"vmin", 1000}, {"vmax", 1000}, {"%", 1000}};
    const auto it = largest.constFind(unit.toString().toLower());
    return it == largest.constEnd() ? std::nullopt : std::optional<double>(*it);
}

// Every number with its unit in a style or a length, kept within what Qt can
// lay out; one without a unit within `largestPlain`.
QString bounded(const QString& text, double largestPlain)
{
    // An optional sign, digits with an optional fraction or a leading '.', an exponent and a unit.
    // The lookbehind keeps digits inside words, hex colours such as "#123456" and names such as
    // "h1" from being read as numbers; in "1em" the "e" is no exponent, since no digit follows it,
    // and becomes part of the unit.
    static const QRegularExpression number(QStringLiteral("(?<![\\w#.\\-])([+-]?)(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?([a-z%]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Text with no digit holds no number and is returned as it stands.
    if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        return text;
    QString out;
    qsizetype at = 0;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString unit = m.captured(4);
        const std::optional<double> largest = unit.isEmpty() ? std::optional<double>(largestPlain) : largestIn(unit);
        // Units with no bound (seconds, degrees) and numbers within their bound stay as written.
        // One past it is rewritten to the bound with its sign and unit kept and its exponent
        // dropped: "90000px" becomes "4000px", "-5e9em" becomes "-200em".
        if (!largest || std::abs((m.captured(2) + m.captured(3)).toDouble()) <= *largest)
            continue;
        out += QStringView(text).mid(at, m.capturedStart(0) - at);
        out += m.captured(1) + QString::number(*largest) + unit;
        at = m.capturedEnd(0);
    }
    // Nothing rewritten: the same string, unchanged.
    if (at == 0)
        return text;
    out += QStringView(text).mid(at);
    return out;
}

// A count Qt reads as a whole number, within [least, most].
QString boundedCount(const QString& value, long long least, long long most)
{
    // Reads an optional sign and the digits after it. More than 12 digits give the bound on the
    // side of their sign without conversion; text with no number comes back unchanged, and so does
    // an in-range number with trailing text. colspan "250" becomes "100", "-3" becomes "0", "5px"
    // stays "5px", "abc" stays "abc".
    const QString trimmed = value.trimmed();
    qsizetype digits = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    while (digits < trimmed.size() && trimmed[digits].isDigit())
        ++digits;
    bool ok = false;
    const long long n = trimmed.left(std::min<qsizetype>(digits, 12)).toLongLong(&ok);
    if (!ok || digits > 12)
        return digits > 12 ? QString::number(trimmed.startsWith(u'-') ? least : most) : value;
    return n < least || n > most ? QString::number(std::clamp(n, least, most)) : value;
}

QString boundedAttribute(QStringView name, const QString& value)
{
    // Pixel lengths, numbers without a unit among them, bounded at maxLength; in a style, a number
    // without a unit is bounded at 1000 instead.
    if (oneOf(name, {"width", "height", "cellpadding", "cellspacing", "border", "hspace", "vspace", "size"}))
        return bounded(value, HtmlLimits::maxLength);
    if (oneOf(name, {"colspan", "rowspan"}))
        return boundedCount(value, 0, HtmlLimits::maxSpan);
    if (oneOf(name, {"start"}))
        return boundedCount(value, -HtmlLimits::maxListStart, HtmlLimits::maxListStart);
    if (oneOf(name, {"style"}))
        return bounded(value, 1000);
    return value;
}

// The number a length attribute starts with, as "4000px" or "50%" is read.
double leadingNumber(QStringView value)
{
    // Digits and dots only, no sign: "4000px" gives 4000, "50%" 50, "-20" 0, and "1.2.3", which
    // does not convert, 0. At most 12 characters are converted.
    value = value.trimmed();
    qsizetype end = 0;
    while (end < value.size() && (value[end].isDigit() || value[end] == u'.'))
        ++end;
    return value.left(std::min<qsizetype>(end, 12)).toDouble();
}

// How tall a text may grow in Qt's layout, in pixels, counted generously:
// every length a style or an attribute asks for, and every element and line
// of text at the largest font and line height the text asks for anywhere.
// Each length alone is bounded; their sum is what Qt's layout cannot get past.
struct Reach {
    // Only ever grows: the font and line factor start at 24 px and 1.2, a line of at least 28.8
    // px, and each rises to the largest value any style asks for.
    double pixels = 0;
    double font = 24;
    double lineFactor = 1.2;

    double line() const { return font * lineFactor; }

    // Units with no fixed size here, among them "%" and none at all, count 0; "em" and "rem" count
    // 24 px whatever the font. "3in" gives 288.
    static double inPixels(double value, QStringView unit)
    {
        static const QHash<QString, double> pixelsPer = {
            {"px", 1},  {"pt", 4.0 / 3}, {"pc", 16},  {"in", 96},  {"cm", 37.8},   {"mm", 3.78}, {"q", 0.945},
            {"em", 24}, {"rem", 24},     {"ex", 12},  {"ch", 12},  {"vw", 6.67},   {"vh", 6.67}, {"vmin", 6.67},
            {"vmax", 6.67}};
        const auto it = pixelsPer.constFind(unit.toString().toLower());
        return it == pixelsPer.constEnd() ? 0 : std::abs(value) * *it;
    }

    // The sum of the lengths in a style, noting its font size and line height.
    double lengthsIn(QStringView css)
    {
        // An optional property name and colon before each number, so "font-size: 40px" names its
        // property. In "margin: 1px 2px" the second match has no name, and the property read
        // before it carries over.
        static const QRegularExpression length(
            QStringLiteral("([a-z-]*)\\s*:?\\s*(?<![\\w#.\\-])[+-]?(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?([a-z%]*)"),
            QRegularExpression::CaseInsensitiveOption);
        if (!std::any_of(css.begin(), css.end(), [](QChar c) { return c.isDigit(); }))
            return 0;
        double sum = 0;
        QString property;
        for (auto it = length.globalMatch(css); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!m.capturedView(1).isEmpty())
                property = m.captured(1).toLower();
            const double value = (m.captured(2) + m.captured(3)).toDouble();
            const QStringView unit = m.capturedView(4);
            const double px = inPixels(value, unit);
            // A font size raises the font; a line height raises the factor: "150%" gives 1.5, a
            // bare number is the factor itself, a length is divided by the current font. Every
            // length, these included, adds to the sum.
            if (property == u"font-size")
                font = std::max(font, px);
            else if (property == u"line-height")
                lineFactor = std::max(lineFactor, unit == u"%" ? value / 100 : unit.isEmpty() ? value : px / font);
            sum += px;
        }
        return sum;
    }
};

const QRegularExpression& htmlSpaces()
{
    // One or more HTML spaces, to split class lists and "~=" values.
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\n\\r\\f]+"));
    return spaces;
}

// Splits `text` at `separator` outside quotes, brackets and parentheses.
std::vector<QStringView> splitOutside(QStringView text, QChar separator)
{
    // Quotes, inside which nothing counts, and the depth of '(' and '['; a closer with nothing
    // open is ignored. There is always at least one part: "a(1,2),b" gives "a(1,2)" and "b", an
    // empty text one empty part.
    std::vector<QStringView> parts;
    int depth = 0;
    QChar quote;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if ((c == u')' || c == u']') && depth > 0) {
            --depth;
        } else if (c == separator && depth == 0) {
            parts.push_back(text.mid(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(text.mid(from));
    return parts;
}

QString withoutCssComments(QStringView css)
{
    // Each comment becomes one space, so the words on its two sides stay apart; a comment that
    // never closes runs to the end.
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size();) {
        const qsizetype open = css.indexOf(u"/*", i);
        if (open < 0) {
            out += css.mid(i);
            break;
        }
        out += css.mid(i, open - i);
        out += u' ';
        const qsizetype close = css.indexOf(u"*/", open + 2);
        i = close < 0 ? css.size() : close + 2;
    }
    return out;
}

bool isCssNameCharacter(QChar c)
{
    // Every non-ASCII character counts as part of a CSS name; escapes are not read.
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// The style sheets of a text, applied by this reader: each element is handed
// to Qt with the declarations of the rules that match it inline, so that Qt
// never matches a selector (its matching grows with rules times the cube of
// the depth). Selectors of types, classes, ids, attributes and ":link", with
// descendant and child combinators, are matched in one pass down the text:
// each open element keeps which selectors' leading parts matched at it, so an
// element costs the parts tried on it, whatever its depth. Rules of other
// selectors are dropped, and so is a sheet whose matching would run past
// the reader's budget for the text.
class StyleSheet {
public:
    // Splits the sheet into statements and blocks at its top level, outside quotes. An "@media"
    // block for the screen is read as a sheet of its own, at most two levels deep; other at-rules
    // are dropped, and any other block adds a rule.
    void read(QStringView css, int nesting = 0)
    {
        qsizetype i = 0;
        while (i < css.size()) {
            qsizetype at = i;
            QChar quote;
            for (; at < css.size(); ++at) {
                const QChar c = css[at];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'{' || c == u';' || c == u'}') {
                    break;
                }
            }
            // Text after the last block, with no '{', is dropped.
            if (at >= css.size())
                return;
            if (css[at] != u'{') {
                // A statement (@import, @charset) or a stray end: nothing to apply.
                i = at + 1;
                continue;
            }
            qsizetype end = at + 1;
            // The block's end is found by counting braces alone; a block that never closes runs to
            // the end of the sheet, and the outer loop stops there.
            for (int depth = 1; end < css.size(); ++end) {
                if (css[end] == u'{')
                    ++depth;
                else if (css[end] == u'}' && --depth == 0)
                    break;
            }
            const QStringView prelude = css.mid(i, at - i).trimmed();
            const QStringView block = css.mid(at + 1, std::min(end, css.size()) - at - 1);
            if (prelude.startsWith(u'@')) {
                if (nesting < 2 && appliesToScreen(prelude))
                    read(block, nesting + 1);
            } else {
                addRule(prelude, block);
            }
            i = end + 1;
        }
    }

    // True when no rule survived reading, or none was given; write then skips matching altogether.
    bool isEmpty() const { return selectors_.empty(); }

    // Ready to match, at most `budget` parts tried on elements.
    void prepare(qint64 budget)
    {
        // Each selector's first part is filed under its most selective feature: its id, else its
        // first class, else its type, else with those that fit any element. matches() still checks
        // every feature, so the files only narrow the candidates.
        budget_ = budget;
        live_.assign(compounds_.size(), 0);
        livingAt_.assign(compounds_.size(), 0);
        for (const Selector& selector : selectors_) {
            const Compound& part = compounds_[selector.first];
            const int c = selector.first;
            if (!part.id.isEmpty())
                byId_[part.id].push_back(c);
            else if (!part.classes.isEmpty())
                byClass_[part.classes.first()].push_back(c);
            else if (!part.type.isEmpty())
                byType_[part.type].push_back(c);
            else
                anyType_.push_back(c);
        }
    }

    // Whether matching ran past the budget.
    bool overran() const { return tried_ > budget_; }

    // The declarations the sheet gives an element, as an inline style; `at`
    // gets the selectors' parts that matched at it, for its descendants.
    QString styleFor(const QString& name, const std::vector<Token::Attribute>& attributes,
                     const std::vector<int>* parentAt, std::vector<int>& at)
    {
        // Once matching has overrun, every later element gets no style and `at` stays empty;
        // htmlForLayout then writes the text again without the sheet.
        at.clear();
        if (selectors_.empty() || overran())
            return {};
        // Only the first "id" and the first "class" attribute count, each decoded; classes split
        // on HTML spaces.
        Element element{name, {}, {}, attributes};
        for (const Token::Attribute& a : attributes) {
            if (a.name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 && element.id.isNull())
                element.id = decoded(a.value);
            else if (a.name.compare(QLatin1String("class"), Qt::CaseInsensitive) == 0 && element.classes.isEmpty())
                element.classes = decoded(a.value).split(htmlSpaces(), Qt::SkipEmptyParts);
        }
        // Every candidate counts as one try. A first part is always tried; a later part comes only
        // from the living list, so an ancestor matched the part before it, and one joined by '>'
        // is tried only if the parent itself matched that part, found by binary search in the
        // parent's sorted matches.
        auto tryParts = [&](const std::vector<int>& candidates) {
            for (const int c : candidates) {
                ++tried_;
                const Compound& part = compounds_[c];
                // A later part is tried only below a match of the part before it.
                if (c != selectors_[part.selector].first && part.child
                    && !(parentAt && std::binary_search(parentAt->begin(), parentAt->end(), c - 1)))
                    continue;
                if (matches(part, element))
                    at.push_back(c);
            }
        };
        if (!element.id.isEmpty())
            if (const auto it = byId_.constFind(element.id); it != byId_.constEnd())
                tryParts(*it);
        // An element naming a class twice tries that class's parts twice, so duplicates are
        // removed below.
        for (const QString& c : std::as_const(element.classes))
            if (const auto it = byClass_.constFind(c); it != byClass_.constEnd())
                tryParts(*it);
        if (const auto it = byType_.constFind(name); it != byType_.constEnd())
            tryParts(*it);
        tryParts(anyType_);
        tryParts(living_);
        // Sorted, so a child's binary search works, and without duplicates, so enter() counts each
        // part once.
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        // What matched is entered, left and sorted too.
        tried_ += qint64(at.size());
        std::vector<const Selector*> matched;
        // A selector applies when its last part matched here.
        for (const int c : at) {
            const Selector& s = selectors_[compounds_[c].selector];
            if (c == s.first + s.count - 1)
                matched.push_back(&s);
        }
        if (matched.empty())
            return {};
        // By specificity: 10000 an id, 100 a class, attribute test or ":link", 1 a type, so "div
        // p" scores 2 and ".a" 100. Ties keep sheet order, since `at` follows the order selectors
        // were read.
        std::stable_sort(matched.begin(), matched.end(),
                         [](const Selector* a, const Selector* b) { return a->specificity < b->specificity; });
        // Later declarations win; each property is written once, where it last stands.
        std::vector<const std::pair<QString, QString>*> winning;
        // Each declaration drops an earlier one for the same property, a try for each kept so far,
        // and is appended: on <p class="x">, "p{color:red} .x{color:blue}" gives "color:blue;".
        for (const Selector* s : matched)
            for (const auto& declaration : declarations_[s->rule]) {
                tried_ += qint64(winning.size());
                std::erase_if(winning, [&](const auto* d) { return d->first == declaration.first; });
                winning.push_back(&declaration);
            }
        QString style;
        for (const auto* d : winning)
            style += d->first + u':' + d->second + u';';
        return style;
    }

    // An element opened or closed, with the parts that matched at it: the
    // parts after those are tried on what it holds.
    void enter(const std::vector<int>& at)
    {
        // For each part matched at an opened element that has a next part, one more open element
        // makes that next part worth trying; the first one puts it on the living list and notes
        // where, so leave() can remove it at once.
        for (const int c : at) {
            const Selector& s = selectors_[compounds_[c].selector];
            if (c + 1 < s.first + s.count && live_[c + 1]++ == 0) {
                livingAt_[c + 1] = int(living_.size());
                living_.push_back(c + 1);
            }
        }
    }
    void leave(const std::vector<int>& at)
    {
        // Called with the same parts enter() was given, so the counts balance. When the last such
        // element closes, the part's slot is taken by the list's last entry, whose noted position
        // moves with it.
        for (const int c : at) {
            const Selector& s = selectors_[compounds_[c].selector];
            if (c + 1 < s.first + s.count && --live_[c + 1] == 0) {
                const int last = living_.back();
                living_[livingAt_[c + 1]] = last;
                livingAt_[last] = livingAt_[c + 1];
                living_.pop_back();
            }
        }
    }

private:
    struct AttributeTest {
        QString name;
        // An attribute test, read from "[...]".
        QChar operation; // null: present; '=', '~', '|', '^', '$', '*'
        QString value;
    };
    struct Compound {
        // One run of simple selectors; an empty type fits any element.
        QString type;
        QString id;
        QStringList classes;
        std::vector<AttributeTest> attributes;
        bool link = false;
        // Combined with the part before by '>', not by a space.
        bool child = false;
        // Index into selectors_.
        int selector = 0;
    };
    struct Selector {
        // A selector's parts stand together in compounds_ from `first`, so c - 1 is the part
        // before c and c + 1 the next; `rule` indexes declarations_.
        int first = 0;
        int count = 0;
        int specificity = 0;
        int rule = 0;
    };
    struct Element {
        // Refers to the name and attributes the caller holds, so it lives only within styleFor.
        const QString& name;
        QString id;
        QStringList classes;
        const std::vector<Token::Attribute>& attributes;
    };

    static bool appliesToScreen(QStringView prelude)
    {
        // Only "@media": a bare one, or a medium list holding "all" or "screen", applies; "@media
        // screen, print" does. Each medium is compared whole, so a query with conditions applies
        // only when another medium in the list does, and "@supports" never does.
        if (!prelude.startsWith(QLatin1String("@media"), Qt::CaseInsensitive))
            return false;
        for (const QStringView medium : splitOutside(prelude.mid(6), u',')) {
            const QString m = medium.trimmed().toString().toLower();
            if (m.isEmpty() || m == u"all" || m == u"screen")
                return true;
        }
        return false;
    }

    static QString readName(QStringView text, qsizetype& i)
    {
        // Moves `i` past the name; an empty name when none starts there.
        const qsizetype from = i;
        while (i < text.size() && isCssNameCharacter(text[i]))
            ++i;
        return text.mid(from, i - from).toString();
    }

    void addRule(QStringView prelude, QStringView block)
    {
        // Declarations split at ';' outside quotes; property names in lower case, values trimmed
        // and kept as written. One with no colon, an empty side or a property holding other
        // characters is dropped, and a rule left with none adds nothing.
        std::vector<std::pair<QString, QString>> declarations;
        for (const QStringView d : splitOutside(block, u';')) {
            const qsizetype colon = d.indexOf(u':');
            if (colon < 0)
                continue;
            const QString property = d.left(colon).trimmed().toString().toLower();
            const QString value = d.mid(colon + 1).trimmed().toString();
            if (property.isEmpty() || value.isEmpty() || !std::all_of(property.begin(), property.end(), isCssNameCharacter))
                continue;
            declarations.emplace_back(property, value);
        }
        if (declarations.empty())
            return;
        // All or nothing: one unreadable selector in the list removes the ones already added.
        const size_t compoundsBefore = compounds_.size(), selectorsBefore = selectors_.size();
        const int rule = int(declarations_.size());
        for (const QStringView selector : splitOutside(prelude, u','))
            if (!addSelector(selector.trimmed(), rule)) {
                // One selector this reader cannot match drops the rule, as CSS has it.
                compounds_.resize(compoundsBefore);
                selectors_.resize(selectorsBefore);
                return;
            }
        declarations_.push_back(std::move(declarations));
    }

    bool addSelector(QStringView text, int rule)
    {
        // Parts are read one by one, each an optional '*' or type followed by ids, classes,
        // attribute tests and ":link", and parted by spaces, a descendant, or a '>', a child. A
        // later id in one part replaces an earlier one.
        Selector selector{int(compounds_.size()), 0, 0, rule};
        const int index = int(selectors_.size());
        qsizetype i = 0;
        bool child = false;
        while (i < text.size()) {
            Compound part;
            part.child = child;
            part.selector = index;
            if (text[i] == u'*') {
                ++i;
            } else if (isCssNameCharacter(text[i])) {
                part.type = readName(text, i).toLower();
                selector.specificity += 1;
            }
            while (i < text.size() && !isHtmlSpace(text[i]) && text[i] != u'>') {
                const QChar c = text[i++];
                if (c == u'#' || c == u'.') {
                    const QString name = readName(text, i);
                    if (name.isEmpty())
                        return false;
                    if (c == u'#')
                        part.id = name;
                    else
                        part.classes.append(name);
                    // An id outweighs any number of classes met in practice, and a class any
                    // number of types.
                    selector.specificity += c == u'#' ? 10000 : 100;
                } else if (c == u'[') {
                    const qsizetype close = text.indexOf(u']', i);
                    if (close < 0 || !addAttributeTest(part, text.mid(i, close - i)))
                        return false;
                    i = close + 1;
                    selector.specificity += 100;
                } else if (c == u':' && text.mid(i).startsWith(QLatin1String("link"), Qt::CaseInsensitive)
                           && (i + 4 >= text.size() || !isCssNameCharacter(text[i + 4]))) {
                    part.link = true;
                    i += 4;
                    selector.specificity += 100;
                } else {
                    // Sibling combinators, other pseudo-classes, pseudo-elements.
                    return false;
                }
            }
            compounds_.push_back(std::move(part));
            ++selector.count;
            while (i < text.size() && isHtmlSpace(text[i]))
                ++i;
            child = i < text.size() && text[i] == u'>';
            if (child) {
                ++i;
                while (i < text.size() && isHtmlSpace(text[i]))
                    ++i;
            }
        }
        // An empty selector, such as the one after the trailing comma of "a,", or one ending in
        // '>', is refused too.
        if (selector.count == 0 || child)
            return false;
        selectors_.push_back(selector);
        return true;
    }

    static bool addAttributeTest(Compound& part, QStringView test)
    {
        // "[name]" tests presence. With an operator, the value is quoted or a name: "[href=]" is
        // refused, as is a test with a flag after its value, since a space is no name character.
        test = test.trimmed();
        qsizetype i = 0;
        AttributeTest attribute;
        attribute.name = readName(test, i).toLower();
        if (attribute.name.isEmpty())
            return false;
        while (i < test.size() && isHtmlSpace(test[i]))
            ++i;
        if (i < test.size()) {
            const QChar c = test[i];
            if (c == u'=') {
                attribute.operation = c;
                ++i;
            } else if (QStringView(u"~|^$*").contains(c) && i + 1 < test.size() && test[i + 1] == u'=') {
                attribute.operation = c;
                i += 2;
            } else {
                return false;
            }
            QStringView value = test.mid(i).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            else if (!std::all_of(value.begin(), value.end(), isCssNameCharacter) || value.isEmpty())
                return false;
            attribute.value = value.toString();
        }
        part.attributes.push_back(std::move(attribute));
        return true;
    }

    static bool matches(const Compound& part, const Element& element)
    {
        // Types are compared with the lower-case name write gives; ids and classes by case.
        if (!part.type.isEmpty() && part.type != element.name)
            return false;
        if (!part.id.isEmpty() && part.id != element.id)
            return false;
        for (const QString& c : part.classes)
            if (!element.classes.contains(c))
                return false;
        // ":link" fits only an "a" with an "href", whatever its value.
        if (part.link) {
            if (element.name != u"a")
                return false;
            if (std::none_of(element.attributes.begin(), element.attributes.end(), [](const Token::Attribute& a) {
                    return a.name.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0;
                }))
                return false;
        }
        for (const AttributeTest& test : part.attributes) {
            const auto it = std::find_if(element.attributes.begin(), element.attributes.end(),
                                         [&](const Token::Attribute& a) {
                                             return a.name.compare(test.name, Qt::CaseInsensitive) == 0;
                                         });
            if (it == element.attributes.end())
                return false;
            if (test.operation.isNull())
                continue;
            // The first attribute of that name, decoded. "~=" looks for a whole word, "|=" for the
            // value or the value followed by '-', and "^=", "$=" and "*=" for a non-empty value at
            // the start, at the end or anywhere.
            const QString value = decoded(it->value);
            const bool ok = test.operation == u'=' ? value == test.value
                : test.operation == u'~'
                ? value.split(htmlSpaces(), Qt::SkipEmptyParts)
                      .contains(test.value)
                : test.operation == u'|' ? value == test.value || value.startsWith(test.value + u'-')
                : test.operation == u'^' ? !test.value.isEmpty() && value.startsWith(test.value)
                : test.operation == u'$' ? !test.value.isEmpty() && value.endsWith(test.value)
                                         : !test.value.isEmpty() && value.contains(test.value);
            if (!ok)
                return false;
        }
        return true;
    }

    // All selectors' parts, each selector's together; declarations_ holds one list per rule kept.
    std::vector<Compound> compounds_;
    std::vector<Selector> selectors_;
    std::vector<std::vector<std::pair<QString, QString>>> declarations_;
    // The first parts of the selectors, by what an element must have.
    QHash<QString, std::vector<int>> byId_;
    QHash<QString, std::vector<int>> byClass_;
    QHash<QString, std::vector<int>> byType_;
    std::vector<int> anyType_;
    // How many open elements made each later part worth trying, and those parts.
    std::vector<int> live_;
    std::vector<int> living_;
    std::vector<int> livingAt_;
    // Counted across every element of one write, against the budget prepare() set.
    qint64 tried_ = 0;
    qint64 budget_ = 0;
};

// The style sheets a text holds, ready to match.
StyleSheet styleSheetOf(const QString& html)
{
    // Reads the text of each <style> element, numbers bounded first as in an inline style, then
    // comments taken out. Contents of hidden elements are skipped, so a sheet inside <noscript> is
    // never read.
    StyleSheet sheet;
    // No "<style" anywhere: an empty sheet, prepared with nothing to match.
    if (!html.contains(QLatin1String("<style"), Qt::CaseInsensitive))
        return sheet;
    Tokenizer tokenizer(html);
    Token token;
    QString hiddenUntil;
    bool inSheet = false;
    while (tokenizer.next(token)) {
        if (!hiddenUntil.isEmpty()) {
            if (token.kind == Token::endTag && token.name.compare(hiddenUntil, Qt::CaseInsensitive) == 0)
                hiddenUntil.clear();
            continue;
        }
        // Only the token right after a <style> start tag that is not self-closed is its text,
        // which the Tokenizer gives as one raw-text token.
        if (token.kind == Token::text && inSheet) {
            sheet.read(withoutCssComments(bounded(html.mid(token.begin, token.end - token.begin), 1000)));
        } else if (token.kind == Token::startTag && isPlainName(token.name)) {
            const QString name = token.name.toString().toLower();
            if (isHidden(name) && !token.selfClosing && !isVoid(name))
                hiddenUntil = name;
            inSheet = name == u"style" && !token.selfClosing;
            continue;
        }
        inSheet = false;
    }
    // The budget grows with the text's length, with a floor for short texts.
    sheet.prepare(std::max(HtmlLimits::leastStyleMatching, HtmlLimits::styleMatchingPerCharacter * html.size()));
    return sheet;
}

// Scripts whose text Qt breaks into lines anywhere or by dictionary: none of
// their letters joins a word that cannot break.
bool breaksWithinWords(QChar::Script script)
{
    // Letters of these end the word they would join, so a long run of Thai or Han never adds to
    // the squared cost of one word.
    switch (script) {
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

// Qt's shaping and line breaking of text, beyond what its length costs: the
// characters of scripts other than the simple ones, the letters of each
// word that cannot break, the marks on each letter.
struct Shaping {
    // Letters and marks are counted while a word and its current letter last; work is the shaping
    // cost charged so far.
    double perComplexCharacter = HtmlLimits::perComplexCharacter;
    double work = 0;
    qint64 letters = 0;
    qint64 marks = 0;

    void add(QStringView text)
    {
        // A surrogate pair is read as one character. A mark counts onto the current letter; any
        // other character ends that letter, a space also ends the word, and a character of a
        // script other than Common, Latin, Greek, Cyrillic or Inherited adds perComplexCharacter.
        // 100 Thai characters add 100 at the default rate, and no word cost.
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(text[i], text[++i]);
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
                || category == QChar::Mark_Enclosing) {
                ++marks;
                continue;
            }
            endLetter();
            if (QChar::isSpace(c)) {
                endWord();
                continue;
            }
            const QChar::Script script = QChar::script(c);
            if (script != QChar::Script_Common && script != QChar::Script_Latin && script != QChar::Script_Greek
                && script != QChar::Script_Cyrillic && script != QChar::Script_Inherited)
                work += perComplexCharacter;
            if (breaksWithinWords(script))
                endWord();
            else
                ++letters;
        }
    }
    void endLetter()
    {
        // A letter's marks cost their count times their count up to 4,000: 4,000 marks add
        // 108,800, and 14,000 add 380,800, growing linearly past the cap.
        work += HtmlLimits::perMarkOnLetter * double(marks) * double(std::min(marks, HtmlLimits::marksCountedTwice));
        marks = 0;
    }
    void endWord()
    {
        endLetter();
        // Letters with no break between them, by their square: one word of 14,000 letters adds
        // 205,800.
        work += HtmlLimits::perLetterInWordSquared * double(letters) * double(letters);
        letters = 0;
    }
};

// A list's start or an item's value, read as a browser reads an integer,
// within the bounds Qt is given.
std::optional<int> listNumber(const QString& value)
{
    // An optional sign, then ASCII digits only; none at all gives nothing. More than 9 digits give
    // the bound on the side of their sign without conversion, so int never overflows. "+12abc"
    // gives 12, "-3000000" gives -1,000,000, "x" nothing.
    const QString trimmed = value.trimmed();
    qsizetype digits = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    const qsizetype sign = digits;
    while (digits < trimmed.size() && trimmed[digits].isDigit() && trimmed[digits].unicode() < 128)
        ++digits;
    if (digits == sign)
        return std::nullopt;
    const bool negative = trimmed.startsWith(u'-');
    if (digits - sign > 9)
        return negative ? -HtmlLimits::maxListStart : HtmlLimits::maxListStart;
    const int n = trimmed.mid(sign, digits - sign).toInt();
    return std::clamp(negative ? -n : n, -HtmlLimits::maxListStart, HtmlLimits::maxListStart);
}

bool isList(QStringView name)
{
    return oneOf(name, {"ul", "ol"});
}

// Elements that break no line: each starts a run of its own.
bool isRun(QStringView name)
{
    // Elements such as <span>, <b> or <img>: each opened between two spaces adds a run to write's
    // current word, whose runs cost by their square.
    return !startsLine(name) && !startsParagraph(name)
        && !oneOf(name, {"br", "td", "th", "tr", "tbody", "thead", "tfoot", "style", "head", "title", "meta", "link",
                         "option", "select"});
}

} // namespace

// A name without its '&' and ';'; a name standing for more than one code point, or none known,
// gives nothing.
std::optional<char32_t> htmlEntityCharacter(QStringView name)
{
    const auto it = namedEntities().constFind(name.toString());
    if (it == namedEntities().constEnd())
        return std::nullopt;
    const QList<uint> codes = it->toUcs4();
    if (codes.size() != 1)
        return std::nullopt;
    return char32_t(codes.first());
}

namespace {

HtmlForLayout write(const QString& html, const std::function<QString(const QString& dataUrl)>& inlinePicture,
                    StyleSheet& sheet)
{
    // Builds the rewritten HTML in result.html while tallying its cost: one token at a time, each
    // start tag written with its attributes bounded and escaped, end tags written only when
    // close() pops an element.
    HtmlForLayout result;
    QString& out = result.html;
    out.reserve(html.size() + html.size() / 8);
    // Where a table's cellpadding and cellspacing values stand in `out`, and
    // how many rows and cells they are added to.
    struct Gaps {
        // Per gap, 0 the padding and 1 the spacing: its offset in `out`, or -1; its length there;
        // its number. Columns are the most cells in any row.
        qsizetype at[2] = {-1, -1};
        qsizetype length[2] = {0, 0};
        double value[2] = {0, 0};
        qint64 rows = 0;
        qint64 columns = 0;
        qint64 cellsInRow = 0;
    };
    struct Open {
        // Lower-case name; items counts the <li> opened in it while it is a list.
        QString name;
        bool table = false;
        qint64 items = 0;
        // The parts of the style sheet's selectors that matched at it.
        std::vector<int> matched = {};
        Gaps gaps = {};
        // A numbered list Qt numbers itself: where its marks would go, and
        // what they would be, should one of its items carry a value.
        qsizetype markAt = -1;
        QString mark = {};
    };
    std::vector<Open> open;
    // Each value alone is bounded, but a table adds its padding twice to every
    // row and its spacing between rows: their sum stays within one length.
    auto boundGaps = [&](const Gaps& g) {
        // For 1,000 rows with padding 10 and spacing 5 the sum is 1000 × 2 × 10 + 1001 × 5 =
        // 25,005, past 4,000, so both shrink by 0.16 to 1 and 0.
        const double lines = double(std::max(g.rows, g.columns));
        const double sum = lines * 2 * g.value[0] + (lines + 1) * g.value[1];
        if (sum <= HtmlLimits::maxLength)
            return;
        const double scale = HtmlLimits::maxLength / sum;
        // The later value first, so that the earlier one stays where it was.
        const int later = g.at[0] > g.at[1] ? 0 : 1;
        for (int k : {later, 1 - later})
            if (g.at[k] >= 0)
                out.replace(g.at[k], g.length[k], QString::number(std::floor(g.value[k] * scale)));
    };
    auto tableOf = [&]() -> Open* {
        // The innermost open table, or none.
        for (size_t k = open.size(); k-- > 0;)
            if (open[k].table)
                return &open[k];
        return nullptr;
    };
    // How many tables are open, checked against maxTableDepth and used to double the cost of a
    // cell.
    int tables = 0;
    // Qt's work, as HtmlLimits counts it.
    double work = 0;
    qint64 elements = 0;
    qint64 runsInWord = 0;
    Reach reach;
    Shaping shaping;
    auto endWord = [&] {
        // The runs of one word, by their square: 8,000 runs add 640,000.
        work += HtmlLimits::perRunInWordSquared * double(runsInWord) * double(runsInWord);
        runsInWord = 0;
    };
    // Pops down to `from` elements, writing end tags innermost first, so every element write opens
    // is closed in nesting order. A table's gaps are bounded once its rows and columns are known;
    // a list's items are charged by their square, 5,000 of them 750,000; the sheet forgets the
    // element's matches.
    auto close = [&](size_t from) {
        while (open.size() > from) {
            if (open.back().table)
                boundGaps(open.back().gaps);
            out += QLatin1String("</") + open.back().name + QLatin1Char('>');
            tables -= open.back().table ? 1 : 0;
            work += HtmlLimits::perListItemSquared * double(open.back().items) * double(open.back().items);
            sheet.leave(open.back().matched);
            open.pop_back();
        }
    };
    // Writes "<name" without its '>', so attributes may follow. Each element adds a line to the
    // reach; past 256 open elements or 8 open tables the loop stops and the HTML is emptied.
    auto push = [&](const QString& name) {
        const bool table = name == u"table";
        out += QLatin1Char('<') + name;
        open.push_back({name, table});
        tables += table ? 1 : 0;
        ++elements;
        work += HtmlLimits::perElement;
        reach.pixels += reach.line();
        if (open.size() > size_t(HtmlLimits::maxDepth) || tables > HtmlLimits::maxTableDepth)
            result.tooDeep = true;
    };
    // The style sheet's declarations for an element just opened, or a void one.
    auto sheetStyle = [&](const QString& name, const std::vector<Token::Attribute>& attributes, bool opened) {
        // The parent's matches are those of the element just below the one opened, or, for a void
        // element, which is never opened, of the last open one; only an opened element enters its
        // matches.
        if (sheet.isEmpty())
            return QString();
        const size_t ancestors = open.size() - (opened ? 1 : 0);
        std::vector<int> matched;
        const QString style =
            sheet.styleFor(name, attributes, ancestors > 0 ? &open[ancestors - 1].matched : nullptr, matched);
        if (opened) {
            sheet.enter(matched);
            open.back().matched = std::move(matched);
        }
        reach.pixels += reach.lengthsIn(style);
        return style;
    };
    // For a table or row this code adds: it has no attributes, but the sheet may still style it.
    auto pushImplied = [&](const QString& name) {
        push(name);
        if (const QString style = sheetStyle(name, {}, true); !style.isEmpty()) {
            out += QLatin1String(" style=\"");
            appendEscaped(out, style, true);
            out += u'"';
        }
        out += u'>';
    };
    Tokenizer tokenizer(html);
    Token token;
    QString hiddenUntil;
    while (!result.tooDeep && tokenizer.next(token)) {
        // What this token writes is charged per character below, and an unavailable picture is cut
        // back to here.
        const qsizetype before = out.size();
        if (!hiddenUntil.isEmpty()) {
            if (token.kind == Token::endTag && token.name.compare(hiddenUntil, Qt::CaseInsensitive) == 0)
                hiddenUntil.clear();
            continue;
        }
        switch (token.kind) {
        case Token::ignored:
            break;
        case Token::text: {
            const QStringView raw = QStringView(html).mid(token.begin, token.end - token.begin);
            // A raw-text element's text is its own, entities and all.
            if (!open.empty() && holdsRawText(open.back().name)) {
                appendEscaped(out, raw, false);
            } else {
                const QString text = decodedText(raw);
                // A space anywhere in the text ends the word of runs; the text's own letters go to
                // shaping.
                if (std::any_of(text.begin(), text.end(), isHtmlSpace))
                    endWord();
                shaping.add(text);
                // As wrapped at a phone's width, were it all at the largest font.
                reach.pixels += reach.line() * (1 + double(text.size()) * 0.6 * reach.font / 300);
                appendEscaped(out, text, false);
            }
            break;
        }
        case Token::endTag: {
            // Closes the nearest open element of that name and every element above it, so
            // "<b><i>x</b>" writes "</i></b>"; an end tag with no open element of its name is
            // dropped.
            const QString name = token.name.toString().toLower();
            for (size_t k = open.size(); k-- > 0;)
                if (open[k].name == name) {
                    close(k);
                    break;
                }
            break;
        }
        case Token::startTag: {
            // A tag whose name is not plain is dropped whole, attributes included; what follows it
            // stays as text.
            if (!isPlainName(token.name))
                break;
            const QString name = token.name.toString().toLower();
            // A style sheet is applied by this reader, never by Qt.
            if (isHidden(name) || name == u"style") {
                if (!token.selfClosing && !isVoid(name))
                    hiddenUntil = name;
                break;
            }
            // "<li>a<li>b" closes the first item, and whatever it holds, before the second opens;
            // the search stops at a list or table, so an item of a nested list never closes the
            // outer one.
            if (const QLatin1String kind = siblingKind(name); !kind.isEmpty())
                for (size_t k = open.size(); k-- > 0 && !endsSiblingSearch(open[k].name);)
                    if (siblingKind(open[k].name) == kind) {
                        close(k);
                        break;
                    }
            // Qt puts a table round a row or cell outside any; so does this, openly.
            const bool row = name == u"tr";
            // "<td>x" outside any table is written as "<table><tr><td>x"; "<tr>" gets only the
            // table.
            if ((row || name == u"td" || name == u"th") && tables == 0) {
                pushImplied(QStringLiteral("table"));
                if (!row)
                    pushImplied(QStringLiteral("tr"));
            }
            // An item counts toward the innermost open list, even when it is not its direct child.
            if (name == u"li")
                for (size_t k = open.size(); k-- > 0;)
                    if (isList(open[k].name)) {
                        ++open[k].items;
                        break;
                    }
            // 50 per cell, doubled for each further open table: a cell in the third nested table
            // costs 200.
            if (name == u"td" || name == u"th")
                work += HtmlLimits::perCell * double(1LL << std::max(0, tables - 1));
            if (Open* table = tableOf(); table && (name == u"tr" || name == u"td" || name == u"th")) {
                Gaps& g = table->gaps;
                // A cell before any row in its table starts the first row.
                if (name == u"tr" || g.rows == 0) {
                    ++g.rows;
                    g.cellsInRow = 0;
                }
                if (name != u"tr")
                    g.columns = std::max(g.columns, ++g.cellsInRow);
            }
            if (isRun(name)) {
                ++runsInWord;
            } else {
                endWord();
                shaping.endWord();
            }
            // A void element is written but not pushed, so no end tag follows it; it still costs
            // an element and a line.
            const bool isEmpty = isVoid(name);
            bool unavailable = false;
            if (isEmpty) {
                out += QLatin1Char('<') + name;
                ++elements;
                work += HtmlLimits::perElement;
                reach.pixels += reach.line();
            } else {
                push(name);
            }
            std::optional<QString> style;
            std::optional<QString> listStart;
            std::optional<QString> itemValue;
            bool reversed = false;
            for (const Token::Attribute& a : token.attributes) {
                if (!isPlainName(a.name))
                    continue;
                // Decoded, then bounded by its name; an attribute with no value is written as its
                // bare name.
                QString value = a.hasValue ? boundedAttribute(a.name, decoded(a.value)) : QString();
                // A style adds its lengths; a length attribute adds twice its leading number in
                // pixels, so height="4000" adds 8,000.
                if (a.hasValue
                    && oneOf(a.name, {"style", "height", "cellpadding", "cellspacing", "border", "vspace", "size"}))
                    reach.pixels += a.name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0
                        ? reach.lengthsIn(value)
                        : 2 * Reach::inPixels(leadingNumber(value), u"px");
                // The first style attribute is held back, to be written after the sheet's
                // declarations; later ones are dropped.
                if (a.name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0) {
                    if (!style)
                        style = value;
                    continue;
                }
                // A list's start, its reversal and an item's value are noted for the numbering and
                // still written as attributes.
                if (name == u"ol" && a.name.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0)
                    listStart = value;
                if (name == u"ol" && a.name.compare(QLatin1String("reversed"), Qt::CaseInsensitive) == 0)
                    reversed = true;
                if (name == u"li" && a.name.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
                    itemValue = value;
                out += QLatin1Char(' ') + a.name.toString().toLower();
                if (!a.hasValue)
                    continue;
                // A data: address is passed to the callback and its answer written instead; an
                // empty answer on an <img> leaves the picture unavailable.
                if (inlinePicture && value.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                    value = inlinePicture(value.trimmed());
                    unavailable = unavailable || (value.isEmpty() && name == u"img");
                }
                out += QLatin1String("=\"");
                // A table's cellpadding and cellspacing are written where boundGaps can find them
                // again once the table closes.
                if (const int gap = a.name.compare(QLatin1String("cellpadding"), Qt::CaseInsensitive) == 0 ? 0
                        : a.name.compare(QLatin1String("cellspacing"), Qt::CaseInsensitive) == 0          ? 1
                                                                                                           : -1;
                    gap >= 0 && name == u"table") {
                    Gaps& g = open.back().gaps;
                    g.at[gap] = out.size();
                    g.value[gap] = leadingNumber(value);
                    appendEscaped(out, value, true);
                    g.length[gap] = out.size() - g.at[gap];
                } else {
                    appendEscaped(out, value, true);
                }
                out += u'"';
            }
            // The sheet's declarations come first, the element's own style after, so its own win
            // where both set a property.
            if (const QString fromSheet = sheetStyle(name, token.attributes, !isEmpty); !fromSheet.isEmpty())
                style = fromSheet + style.value_or(QString());
            // Qt numbers every list from 1 upward and ignores an item's value:
            // they ride along to be drawn.
            const std::optional<int> start = listStart ? listNumber(*listStart) : std::nullopt;
            const QString numbering = QLatin1String("-qt-list-number-prefix:\"") + QChar(listStartMark)
                + (reversed ? QLatin1String("r") : QLatin1String("")) + (start ? QString::number(*start) : QString())
                + QLatin1String(";\"");
            // A list reversed or starting elsewhere than 1 carries its numbering now.
            const bool numberedOtherwise = name == u"ol" && (reversed || (start && *start != 1));
            if (numberedOtherwise)
                style = style.value_or(QString()) + u';' + numbering;
            // For an item with a value, the nearest open list decides: under an <ol> the value
            // rides in the style, and if that list's numbering was held back it is inserted now at
            // its noted offset, and the offsets noted for elements opened inside it move by its
            // length. Under a <ul> nothing is added.
            if (const std::optional<int> value = itemValue ? listNumber(*itemValue) : std::nullopt) {
                for (size_t k = open.size(); k-- > 0;) {
                    if (!isList(open[k].name))
                        continue;
                    if (open[k].name == u"ol") {
                        style = style.value_or(QString()) + QLatin1String(";-qt-user-state:")
                            + QString::number(*value + listValueOffset);
                        if (open[k].markAt >= 0) {
                            const QString& mark = open[k].mark;
                            out.insert(open[k].markAt, mark);
                            for (size_t j = k + 1; j < open.size(); ++j) {
                                for (qsizetype& at : open[j].gaps.at)
                                    at += at >= 0 ? mark.size() : 0;
                                open[j].markAt += open[j].markAt >= 0 ? mark.size() : 0;
                            }
                            open[k].markAt = -1;
                        }
                    }
                    break;
                }
            }
            if (style) {
                out += QLatin1String(" style=\"");
                appendEscaped(out, *style, true);
                out += u'"';
            }
            // Numbered from 1, the list's numbering is held back: its offset is that of the
            // style's closing quote, or where a style would start, with the text to insert there,
            // joined to a style by ';'.
            if (name == u"ol" && !numberedOtherwise) {
                open.back().markAt = style ? out.size() - 1 : out.size();
                if (!style)
                    open.back().mark = QLatin1String(" style=\"");
                appendEscaped(open.back().mark, (style ? QLatin1String(";") : QLatin1String("")) + numbering, true);
                if (!style)
                    open.back().mark += u'"';
            }
            out += u'>';
            // The picture and everything its tag wrote are cut; its first alt text, escaped,
            // stands there instead.
            if (unavailable) {
                // As a browser shows a picture it cannot have: by its alt text.
                out.truncate(before);
                for (const Token::Attribute& a : token.attributes)
                    if (a.name.compare(QLatin1String("alt"), Qt::CaseInsensitive) == 0) {
                        appendEscaped(out, decoded(a.value), false);
                        break;
                    }
                break;
            }
            // "<div/>" and other non-void elements written as self-closed are closed at once, with
            // nothing in them.
            if (token.selfClosing && !isEmpty)
                close(open.size() - 1);
            break;
        }
        }
        // Every character this token added to the output costs the same, whatever it is.
        work += HtmlLimits::perCharacter * double(out.size() - before);
    }
    // What is still open is closed at the end of the text, and the last word of runs and of
    // letters charged.
    close(0);
    endWord();
    shaping.endWord();
    work += shaping.work;
    result.tooTall = reach.pixels > HtmlLimits::maxReach;
    // Capped before rounding, so the cost always fits in qint64.
    result.cost = qint64(std::ceil(std::min(work, 1e15)));
    // Too deep: the HTML is emptied but the counts are kept.
    if (result.tooDeep)
        result.html.clear();
    return result;
}

} // namespace

qint64 plainTextCost(QStringView text, double perComplexCharacter)
{
    // Length and shaping alone: 1,000 Latin letters with no space cost 0.35 × 1000 + 0.00105 ×
    // 1000² = 1,400.
    Shaping shaping{perComplexCharacter};
    shaping.add(text);
    shaping.endWord();
    return qint64(std::ceil(std::min(HtmlLimits::perCharacter * double(text.size()) + shaping.work, 1e15)));
}

HtmlForLayout htmlForLayout(const QString& html, const std::function<QString(const QString& dataUrl)>& inlinePicture)
{
    // Each data: address is answered once, however often it is written.
    QHash<QString, QString> answered;
    // The cache is held by reference and lives for both writes below, so the second write asks the
    // callback nothing new.
    std::function<QString(const QString&)> picture;
    if (inlinePicture)
        picture = [&](const QString& dataUrl) {
            auto it = answered.constFind(dataUrl);
            if (it == answered.constEnd())
                it = answered.insert(dataUrl, inlinePicture(dataUrl));
            return *it;
        };
    // The sheet is matched during the first write; its budget is known to be overrun only then.
    StyleSheet sheet = styleSheetOf(html);
    HtmlForLayout result = write(html, picture, sheet);
    // Rules whose matching would cost more than the text is worth are dropped.
    if (sheet.overran()) {
        StyleSheet none;
        result = write(html, picture, none);
    }
    return result;
}

namespace {

// The items of each list, in the order the lists open, as plainTextOfHtml
// reads them.
std::vector<int> listItemCounts(QStringView html)
{
    // A stack of indices into `counts`, one per open list. Lists are numbered in the order they
    // open and the same hidden elements, <style> and <title> among them, are skipped as in
    // plainTextOf, so index n there is list n here; an item outside any list counts nowhere.
    std::vector<int> counts;
    std::vector<size_t> open;
    Tokenizer tokenizer(html);
    Token token;
    QString hiddenUntil;
    while (tokenizer.next(token)) {
        if (!hiddenUntil.isEmpty()) {
            if (token.kind == Token::endTag && token.name.compare(hiddenUntil, Qt::CaseInsensitive) == 0)
                hiddenUntil.clear();
            continue;
        }
        if (token.kind == Token::text || token.kind == Token::ignored)
            continue;
        const QStringView name = token.name;
        const bool opening = token.kind == Token::startTag;
        if (opening && !token.selfClosing && !isVoid(name) && (isHidden(name) || oneOf(name, {"style", "title"}))) {
            hiddenUntil = name.toString();
        } else if (oneOf(name, {"ul", "ol"})) {
            if (opening) {
                open.push_back(counts.size());
                counts.push_back(0);
            } else if (!open.empty()) {
                open.pop_back();
            }
        } else if (opening && oneOf(name, {"li"}) && !open.empty()) {
            ++counts[open.back()];
        }
    }
    return counts;
}

// Stops once the output reaches `enough` characters or `pieces` tokens are read; room for at most
// 1,048,576 characters is reserved.
QString plainTextOf(QStringView html, qsizetype enough, qsizetype pieces)
{
    QString out;
    out.reserve(std::min<qsizetype>(html.size(), std::min<qsizetype>(enough, 1 << 20)));
    // 0: words may follow; 1: at a line's start; 2: after a blank line.
    int breaks = 2;
    bool space = false;
    // Asks for at least `wanted` line breaks before what follows, 2 being a blank line; none are
    // added at the start of the output, and a pending space is dropped.
    auto lineBreak = [&](int wanted) {
        space = false;
        if (out.isEmpty())
            return;
        while (breaks < wanted) {
            out += u'\n';
            ++breaks;
        }
    };
    // Inside <pre>, spaces and line breaks stand as written.
    int preformatted = 0;
    bool atPreStart = false;
    // Outside <pre>, a run of spaces becomes one space, written only before the next visible
    // character and never at a line's start. Inside, each space stands, "\r\n" counts as one line
    // break, and breaks counts the line breaks in a row, up to 2.
    auto appendText = [&](QStringView text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (preformatted > 0 && isHtmlSpace(c)) {
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    continue;
                const bool newline = c == u'\n' || c == u'\r';
                // As HTML has it, a line break right after <pre> is not the text's.
                if (newline && std::exchange(atPreStart, false))
                    continue;
                if (space)
                    out += u' ';
                space = false;
                out += newline ? u'\n' : c;
                breaks = newline ? std::min(breaks + 1, 2) : 0;
                continue;
            }
            atPreStart = false;
            if (isHtmlSpace(c)) {
                space = breaks == 0;
                continue;
            }
            if (space)
                out += u' ';
            space = false;
            breaks = 0;
            out += c;
        }
    };
    // Each open list: whether it is numbered, its next number and its step.
    struct List {
        // An <ol> is numbered; a reversed one steps by -1.
        bool numbered = false;
        int next = 1;
        int step = 1;
    };
    std::vector<List> lists;
    // A list numbered downward from its item count is counted first.
    std::vector<int> itemCounts;
    // Only a text with "reversed" anywhere is read twice, to count the items of each list first.
    if (html.contains(QLatin1String("reversed"), Qt::CaseInsensitive))
        itemCounts = listItemCounts(html);
    int listsOpened = 0;
    Tokenizer tokenizer(html);
    Token token;
    QString hiddenUntil;
    while (out.size() < enough && pieces-- > 0 && tokenizer.next(token)) {
        if (!hiddenUntil.isEmpty()) {
            if (token.kind == Token::endTag && token.name.compare(hiddenUntil, Qt::CaseInsensitive) == 0)
                hiddenUntil.clear();
            continue;
        }
        if (token.kind == Token::text) {
            appendText(decodedText(html.mid(token.begin, token.end - token.begin)));
            continue;
        }
        // Any tag or comment after <pre> means the next line break is the text's own.
        atPreStart = false;
        if (token.kind == Token::ignored)
            continue;
        const QStringView name = token.name;
        const bool opening = token.kind == Token::startTag;
        // Nested <pre> are counted, never below zero, so spaces stand until the outermost closes.
        if (oneOf(name, {"pre"}) && !token.selfClosing) {
            preformatted = std::max(0, preformatted + (opening ? 1 : -1));
            atPreStart = opening;
        }
        // Hidden elements, <style> and <title> are skipped up to their end tag.
        if (opening && !token.selfClosing && !isVoid(name)
            && (isHidden(name) || oneOf(name, {"style", "title"}))) {
            hiddenUntil = name.toString();
            continue;
        }
        // Written even at the start of the output or after another break; leading line breaks are
        // trimmed at the end.
        if (oneOf(name, {"br"})) {
            // A line of its own, also after another.
            space = false;
            out += u'\n';
            breaks = std::min(breaks + 1, 2);
        } else if (oneOf(name, {"ul", "ol"})) {
            // The first "start" counts. A reversed list without one starts at its item count: "<ol
            // reversed><li>a<li>b</ol>" gives "2. a" and "1. b". A list with no items counted
            // starts at 0.
            if (opening) {
                List list;
                list.numbered = name.compare(QLatin1String("ol"), Qt::CaseInsensitive) == 0;
                std::optional<int> start;
                for (const auto& a : token.attributes) {
                    if (a.name.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0 && !start)
                        start = listNumber(decoded(a.value));
                    if (a.name.compare(QLatin1String("reversed"), Qt::CaseInsensitive) == 0)
                        list.step = -1;
                }
                const int index = listsOpened++;
                if (list.step < 0 && !start)
                    start = index < int(itemCounts.size()) ? itemCounts[size_t(index)] : 0;
                list.next = start.value_or(1);
                lists.push_back(list);
            } else if (!lists.empty()) {
                lists.pop_back();
            }
            // After a list opens or closes: a blank line at the top level, one line break inside
            // another list.
            lineBreak(lists.empty() ? 2 : 1);
        } else if (oneOf(name, {"li"})) {
            lineBreak(1);
            if (opening) {
                // An item's value resets the count from itself onward; the next number is kept
                // within ±INT_MAX, so a step never overflows.
                if (!lists.empty() && lists.back().numbered) {
                    List& list = lists.back();
                    for (const auto& a : token.attributes)
                        if (a.name.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
                            if (const std::optional<int> value = listNumber(decoded(a.value)))
                                list.next = *value;
                    out += QString::number(list.next) + QLatin1String(". ");
                    list.next = int(std::clamp<qint64>(qint64(list.next) + list.step, -INT_MAX, INT_MAX));
                } else {
                    // Items of a <ul>, or outside any list, get a bullet.
                    out += QStringLiteral("\u2022 ");
                }
                breaks = 0;
                space = false;
            }
        } else if (startsParagraph(name)) {
            lineBreak(2);
        } else if (startsLine(name)) {
            lineBreak(1);
        } else if (opening && oneOf(name, {"td", "th"})) {
            // Cells on one line are parted by a space.
            space = breaks == 0;
        } else if (opening && oneOf(name, {"img"})) {
            // Each alt attribute is written as text with a space on each side.
            for (const auto& a : token.attributes)
                if (a.name.compare(QLatin1String("alt"), Qt::CaseInsensitive) == 0) {
                    space = space || breaks == 0;
                    appendText(decoded(a.value));
                    space = true;
                }
        }
    }
    // Line breaks at either end are trimmed.
    while (out.endsWith(u'\n'))
        out.chop(1);
    qsizetype leading = 0;
    while (leading < out.size() && out[leading] == u'\n')
        ++leading;
    return out.mid(leading);
}

} // namespace

QString plainTextOfHtml(QStringView html)
{
    // The whole text, with no limit on length or tokens.
    return plainTextOf(html, std::numeric_limits<qsizetype>::max(), std::numeric_limits<qsizetype>::max());
}

QString plainTextOfHtmlHead(QStringView html, qsizetype enough, qsizetype pieces)
{
    // Only the start of the text: reading stops after `enough` characters or `pieces` tokens.
    return plainTextOf(html, enough, pieces);
}

} // namespace platform
