#include "Platform/UI/HtmlText.h"

#include <QHash>
#include <optional>
#include <vector>

namespace platform {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_';
}

bool oneOf(QStringView name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isVoid(QStringView name)
{
    return oneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                        "track", "wbr"});
}

// Opening one of these ends an open one of its kind in the same list or
// table, as HTML does; the kind's name, or empty for other elements.
QLatin1String siblingKind(QStringView name)
{
    if (oneOf(name, {"td", "th"}))
        return QLatin1String("cell");
    if (oneOf(name, {"dt", "dd"}))
        return QLatin1String("term");
    for (const char* kind : {"p", "li", "tr", "option"})
        if (name.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0)
            return QLatin1String(kind);
    return {};
}

bool endsSiblingSearch(QStringView name)
{
    return oneOf(name, {"table", "ul", "ol", "dl", "select"});
}

bool isBlock(QStringView name)
{
    return oneOf(name, {"p", "div", "li", "tr", "table", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5",
                        "h6", "blockquote", "pre", "hr", "address", "center", "section", "article", "header", "footer",
                        "nav", "aside", "body", "html"});
}

// One tag from the '<' at `start`; `end` is past its '>' (or the text's end).
struct Tag {
    QStringView name;
    qsizetype end = 0;
    bool closing = false;
    bool selfClosing = false;
    // Comments, declarations and a '<' that starts no tag have no name.
};

Tag readTag(const QString& html, qsizetype start)
{
    const qsizetype n = html.size();
    Tag tag;
    qsizetype i = start + 1;
    if (QStringView(html).mid(i).startsWith(u"!--")) {
        const qsizetype close = html.indexOf(QLatin1String("-->"), i + 3);
        tag.end = close < 0 ? n : close + 3;
        return tag;
    }
    if (i < n && (html[i] == u'!' || html[i] == u'?')) {
        const qsizetype close = html.indexOf(u'>', i);
        tag.end = close < 0 ? n : close + 1;
        return tag;
    }
    if (i < n && html[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && isNameChar(html[i]))
        ++i;
    if (i == nameStart || !html[nameStart].isLetter()) {
        tag.end = start + 1;
        return tag;
    }
    tag.name = QStringView(html).mid(nameStart, i - nameStart);
    // Attribute values may hold a '>'.
    while (i < n && html[i] != u'>') {
        const QChar c = html[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype close = html.indexOf(c, i + 1);
            i = close < 0 ? n : close + 1;
            continue;
        }
        ++i;
    }
    tag.selfClosing = i > 0 && i < n && html[i - 1] == u'/';
    tag.end = i < n ? i + 1 : n;
    return tag;
}

const QHash<QString, char32_t>& namedEntities()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        // The Latin-1 names, in the order of their code points from 160.
        static const char* latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        for (size_t i = 0; i < std::size(latin1); ++i)
            t.insert(QString::fromLatin1(latin1[i]), char32_t(160 + i));
        const std::pair<const char*, char32_t> others[] = {
            {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
            {"hellip", U'\u2026'}, {"mdash", U'\u2014'}, {"ndash", U'\u2013'}, {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'},
            {"sbquo", U'\u201A'}, {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'}, {"bdquo", U'\u201E'}, {"bull", U'\u2022'},
            {"euro", U'\u20AC'}, {"trade", U'\u2122'}, {"dagger", U'\u2020'}, {"Dagger", U'\u2021'}, {"permil", U'\u2030'},
            {"lsaquo", U'\u2039'}, {"rsaquo", U'\u203A'}, {"OElig", U'\u0152'}, {"oelig", U'\u0153'}, {"Scaron", U'\u0160'},
            {"scaron", U'\u0161'}, {"Yuml", U'\u0178'}, {"fnof", U'\u0192'}, {"ensp", U'\u2002'}, {"emsp", U'\u2003'},
            {"thinsp", U'\u2009'}, {"zwnj", U'\u200C'}, {"zwj", U'\u200D'}, {"larr", U'\u2190'}, {"rarr", U'\u2192'},
            {"uarr", U'\u2191'}, {"darr", U'\u2193'}, {"hearts", U'\u2665'}};
        for (const auto& [name, code] : others)
            t.insert(QString::fromLatin1(name), code);
        return t;
    }();
    return table;
}

// The character of the entity at `start` ('&'), and the position past it; absent when it is none.
std::optional<std::pair<char32_t, qsizetype>> readEntity(const QString& html, qsizetype start)
{
    constexpr qsizetype longest = 32;
    const qsizetype semicolon = html.indexOf(u';', start + 1);
    if (semicolon < 0 || semicolon - start > longest)
        return std::nullopt;
    const QStringView body = QStringView(html).mid(start + 1, semicolon - start - 1);
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const uint code = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        return std::pair{char32_t(code), semicolon + 1};
    }
    const auto it = namedEntities().constFind(body.toString());
    if (it == namedEntities().constEnd())
        return std::nullopt;
    return std::pair{*it, semicolon + 1};
}

} // namespace

bool htmlLaysOutQuickly(const QString& html)
{
    if (html.size() > HtmlLimits::maxLength)
        return false;
    std::vector<QStringView> open;
    int tables = 0;
    auto pop = [&] {
        if (open.back().compare(QLatin1String("table"), Qt::CaseInsensitive) == 0)
            --tables;
        open.pop_back();
    };
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i)) {
        const Tag tag = readTag(html, i);
        i = tag.end;
        if (tag.name.isEmpty())
            continue;
        if (tag.closing) {
            // The nearest open element of that name ends, with all opened inside it.
            for (size_t k = open.size(); k-- > 0;)
                if (open[k].compare(tag.name, Qt::CaseInsensitive) == 0) {
                    while (open.size() > k)
                        pop();
                    break;
                }
            continue;
        }
        if (tag.selfClosing || isVoid(tag.name))
            continue;
        if (const QLatin1String kind = siblingKind(tag.name); !kind.isEmpty())
            for (size_t k = open.size(); k-- > 0 && !endsSiblingSearch(open[k]);)
                if (siblingKind(open[k]) == kind) {
                    while (open.size() > k)
                        pop();
                    break;
                }
        open.push_back(tag.name);
        if (tag.name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0)
            ++tables;
        if (open.size() > size_t(HtmlLimits::maxDepth) || tables > HtmlLimits::maxTableDepth)
            return false;
    }
    return true;
}

QString plainTextOfHtml(const QString& html)
{
    QString out;
    out.reserve(std::min<qsizetype>(html.size(), 1 << 20));
    auto lineBreak = [&](bool always) {
        if (out.endsWith(u' '))
            out.chop(1);
        if (always || (!out.isEmpty() && !out.endsWith(u'\n')))
            out.append(u'\n');
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c == u'<') {
            const qsizetype start = i;
            const Tag tag = readTag(html, i);
            i = tag.end;
            if (tag.name.isEmpty()) {
                // A '<' that starts no tag is text.
                if (tag.end == start + 1)
                    out.append(u'<');
                continue;
            }
            // What these hold is never shown as text.
            if (!tag.closing && !tag.selfClosing && oneOf(tag.name, {"script", "style", "head", "title"})) {
                const QString close = QStringLiteral("</") + tag.name.toString();
                const qsizetype end = html.indexOf(close, i, Qt::CaseInsensitive);
                i = end < 0 ? n : readTag(html, end).end;
                continue;
            }
            if (tag.name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
                lineBreak(true);
            else if (isBlock(tag.name))
                lineBreak(false);
            else if (oneOf(tag.name, {"td", "th"}) && !tag.closing && !out.isEmpty() && !out.back().isSpace())
                out.append(u' ');
            continue;
        }
        if (c == u'&') {
            if (const auto entity = readEntity(html, i)) {
                const char32_t code[] = {entity->first};
                out.append(QString::fromUcs4(code, 1));
                i = entity->second;
                continue;
            }
        }
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
            if (!out.isEmpty() && !out.endsWith(u' ') && !out.endsWith(u'\n'))
                out.append(u' ');
            ++i;
            continue;
        }
        out.append(c);
        ++i;
    }
    while (out.endsWith(u' ') || out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

} // namespace platform
