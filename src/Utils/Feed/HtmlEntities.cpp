/*
 * Resolves HTML named and numeric character references and reduces HTML fragments to plain text.
 * The name table is built once from two static lists: the Latin-1 range by position and the rest
 * by explicit code point. htmlEntityCharacter looks names up in that table. htmlToPlainText scans
 * the markup once, dropping tags, turning line-breaking tags into a space and decoding references
 * through characterReference. It also collapses runs of ASCII white space into single spaces, with
 * none at the start or end.
 */
#include "Utils/Feed/HtmlEntities.h"

#include <QHash>
#include <iterator>

namespace player {

namespace {

// U+00A0 to U+00FF in order.
const char* const latin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// Pins the list to 96 slots, so a missing or extra name fails the build instead of shifting every
// later character.
static_assert(std::size(latin1Names) == 96);

const struct {
    const char* name;
    char32_t character;
} otherEntities[] = {
    {"quot", 34},      {"amp", 38},       {"apos", 39},      {"lt", 60},        {"gt", 62},        {"OElig", 338},
    {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},   {"Yuml", 376},     {"fnof", 402},     {"circ", 710},
    {"tilde", 732},    {"Alpha", 913},    {"Beta", 914},     {"Gamma", 915},    {"Delta", 916},    {"Epsilon", 917},
    {"Zeta", 918},     {"Eta", 919},      {"Theta", 920},    {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},       {"Nu", 925},       {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},       {"Rho", 929},
    {"Sigma", 931},    {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},      {"Chi", 935},      {"Psi", 936},
    {"Omega", 937},    {"alpha", 945},    {"beta", 946},     {"gamma", 947},    {"delta", 948},    {"epsilon", 949},
    {"zeta", 950},     {"eta", 951},      {"theta", 952},    {"iota", 953},     {"kappa", 954},    {"lambda", 955},
    {"mu", 956},       {"nu", 957},       {"xi", 958},       {"omicron", 959},  {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},   {"sigma", 963},    {"tau", 964},      {"upsilon", 965},  {"phi", 966},      {"chi", 967},
    {"psi", 968},      {"omega", 969},    {"thetasym", 977}, {"upsih", 978},    {"piv", 982},      {"ensp", 8194},
    {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},    {"zwj", 8205},     {"lrm", 8206},     {"rlm", 8207},
    {"ndash", 8211},   {"mdash", 8212},   {"lsquo", 8216},   {"rsquo", 8217},   {"sbquo", 8218},   {"ldquo", 8220},
    {"rdquo", 8221},   {"bdquo", 8222},   {"dagger", 8224},  {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240},  {"prime", 8242},   {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250},  {"oline", 8254},
    {"frasl", 8260},   {"euro", 8364},    {"image", 8465},   {"weierp", 8472},  {"real", 8476},    {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},    {"rarr", 8594},    {"darr", 8595},    {"harr", 8596},
    {"crarr", 8629},   {"lArr", 8656},    {"uArr", 8657},    {"rArr", 8658},    {"dArr", 8659},    {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},    {"exist", 8707},   {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},   {"ni", 8715},      {"prod", 8719},    {"sum", 8721},     {"minus", 8722},   {"lowast", 8727},
    {"radic", 8730},   {"prop", 8733},    {"infin", 8734},   {"ang", 8736},     {"and", 8743},     {"or", 8744},
    {"cap", 8745},     {"cup", 8746},     {"int", 8747},     {"there4", 8756},  {"sim", 8764},     {"cong", 8773},
    {"asymp", 8776},   {"ne", 8800},      {"equiv", 8801},   {"le", 8804},      {"ge", 8805},      {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},    {"sube", 8838},    {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},    {"sdot", 8901},    {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},  {"rfloor", 8971},
    {"lang", 9001},    {"rang", 9002},    {"loz", 9674},     {"spades", 9824},  {"clubs", 9827},   {"hearts", 9829},
    {"diams", 9830},
};

const QHash<QString, char32_t>& entityTable()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        for (std::size_t i = 0; i < std::size(latin1Names); ++i)
            t.insert(QString::fromLatin1(latin1Names[i]), char32_t(0xA0 + i));
        for (const auto& e : otherEntities)
            t.insert(QString::fromLatin1(e.name), e.character);
        return t;
    }();
    return table;
}

// "&name;", "&#123;" or "&#x7B;" at `pos`: the character and the reference's length.
std::optional<std::pair<char32_t, qsizetype>> characterReference(QStringView html, qsizetype pos)
{
    const qsizetype semicolon = html.indexOf(u';', pos);
    // Looks only as far as the next semicolon, within 32 characters. A longer or unterminated run
    // is no reference, and the caller then keeps the "&" as text.
    if (semicolon < 0 || semicolon - pos > 32)
        return std::nullopt;
    const QStringView body = html.sliced(pos + 1, semicolon - pos - 1);
    if (body.startsWith(u'#')) {
        bool ok = false;
        // Both "&#x7B;" and "&#X7B;" read as hexadecimal; "&#;" leaves an empty number, which
        // toUInt refuses.
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const uint value = body.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Zero, values beyond U+10FFFF and surrogate halves are refused, so a result is always a
        // single valid code point.
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        // The length runs from "&" through ";", so "&#123;" is 6.
        return std::pair{char32_t(value), semicolon - pos + 1};
    }
    // The lookup is case-sensitive, so "&Amp;" stays as text.
    if (const auto c = htmlEntityCharacter(body))
        return std::pair{*c, semicolon - pos + 1};
    return std::nullopt;
}

// Tags that start a new line in a browser separate words; inline ones don't.
bool breaksLine(QStringView tag)
{
    // Closing tags break lines too, so "</p>" also gives a space.
    if (tag.startsWith(u'/'))
        tag = tag.sliced(1);
    qsizetype end = 0;
    // The name ends at the first character that is not a letter or digit, so "br/" and "p class=x"
    // both match.
    while (end < tag.size() && tag[end].isLetterOrNumber())
        ++end;
    static const char* const names[] = {"br", "p", "div", "li", "tr", "td", "h1", "h2", "h3", "h4", "h5", "h6"};
    // For "!--" the name is empty and matches nothing.
    for (const char* name : names)
        if (tag.first(end).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

std::optional<char32_t> htmlEntityCharacter(QStringView name)
{
    const auto& table = entityTable();
    // The view is copied into a QString to look it up in the hash.
    const auto it = table.constFind(name.toString());
    if (it == table.cend())
        return std::nullopt;
    return *it;
}

QString htmlToPlainText(QStringView html)
{
    QString out;
    out.reserve(html.size());
    bool pendingSpace = false;
    // HTML's white space is ASCII: a no-break space is a character of the text.
    auto append = [&](char32_t c) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
            // A blank only marks a space as pending, and only when text already exists. A leading
            // blank is dropped, and a trailing one is never written.
            pendingSpace = !out.isEmpty();
            return;
        }
        if (pendingSpace)
            out.append(u' ');
        pendingSpace = false;
        // Characters above U+FFFF are written as a surrogate pair.
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    };
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        // As HTML reads it: "<" opens a tag only before a letter, "/", "!" or "?"; "1 < 2" is text.
        const QChar next = i + 1 < html.size() ? html[i + 1] : QChar();
        // Only ASCII letters count, so "<" before an accented letter stays text.
        const bool opensTag = (next.isLetter() && next.unicode() < 0x80) || next == u'/' || next == u'!' || next == u'?';
        if (c == u'<' && opensTag) {
            const qsizetype close = html.indexOf(u'>', i);
            // An unclosed tag ends the text, and everything from its "<" on is dropped.
            if (close < 0)
                break;
            if (breaksLine(html.sliced(i + 1, close - i - 1)))
                append(U' ');
            i = close + 1;
        } else if (c == u'&') {
            if (const auto ref = characterReference(html, i)) {
                append(ref->first);
                i += ref->second;
            } else {
                // An "&" that starts no reference is kept literally.
                append(U'&');
                ++i;
            }
        } else {
            // Other characters, surrogate halves included, pass through one UTF-16 unit at a time.
            append(c.unicode());
            ++i;
        }
    }
    return out;
}

} // namespace player
