/*
 * Turns a fetched or stored feed document into a FeedResult holding RSS items, Atom entries or
 * JSON Feed items. parse strips a leading byte-order mark and blanks, then reads the body as JSON
 * when it opens with a brace and as XML otherwise. parseXml picks readRss or readAtom from the
 * root element's name. The XML readers carry xml:base down through elementBase, so relative links
 * and item bodies resolve against the right address. They keep the first present value of a
 * repeated field and turn titles into one line of plain text through titleIsHtml and titleText.
 * FeedParser::parseAsync reads the file or sends the HTTP request, runs parse on the caller's
 * queue and hands the result to the completion.
 */
#include "Utils/Feed/FeedParser.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/UI/HtmlText.h"
#include "Utils/Feed/FeedDate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace player {

namespace {

// Only this namespace's date element is read, as a fallback date for an RSS item.
const QString dublinCoreNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");

// RSS 2.0 has no namespace, though some feeds give it one; 0.90 and 1.0 have their own.
bool isRssNamespace(QStringView ns)
{
    // Used only to recognise item elements in readRss.
    return ns.isEmpty() || ns == u"http://purl.org/rss/1.0/" || ns == u"http://my.netscape.com/rdf/simple/0.9/"
        || ns == u"http://backend.userland.com/rss2";
}

// Feeds use HTML's named entities without declaring them. Names HTML doesn't
// know either stay in the text as written instead of failing the document.
class HtmlEntityResolver : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString& name) override
    {
        // The answer is read again as XML: a reference to the character, never markup.
        if (const auto c = platform::htmlEntityCharacter(name))
            return QStringLiteral("&#%1;").arg(uint(*c));
        // The replacement is parsed again as XML, so an unknown name comes back as "&amp;name;",
        // which reads as the literal text "&name;".
        return QStringLiteral("&amp;") + name + u';';
    }
};

bool isHtmlElementName(const QString& name)
{
    // The set is built once, on first use; lookups lowercase the name, so "BR" matches.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* n :
             {"a",        "abbr",     "acronym", "address",  "area",    "article",  "aside",      "audio",  "b",
              "bdi",      "bdo",      "big",     "blink",    "blockquote", "body",  "br",         "button", "canvas",
              "caption",  "center",   "cite",    "code",     "col",     "colgroup", "data",       "datalist", "dd",
              "del",      "details",  "dfn",     "dialog",   "div",     "dl",       "dt",         "em",     "embed",
              "fieldset", "figcaption", "figure", "font",    "footer",  "form",     "h1",         "h2",     "h3",
              "h4",       "h5",       "h6",      "head",     "header",  "hgroup",   "hr",         "html",   "i",
              "iframe",   "img",      "input",   "ins",      "kbd",     "label",    "legend",     "li",     "link",
              "main",     "map",      "mark",    "marquee",  "menu",    "meta",     "meter",      "nav",    "nobr",
              "noscript", "object",   "ol",      "optgroup", "option",  "output",   "p",          "param",  "picture",
              "pre",      "progress", "q",       "rp",       "rt",      "ruby",     "s",          "samp",   "script",
              "section",  "select",   "small",   "source",   "span",    "strike",   "strong",     "style",  "sub",
              "summary",  "sup",      "table",   "tbody",    "td",      "template", "textarea",   "tfoot",  "th",
              "thead",    "time",     "title",   "tr",       "track",   "tt",       "u",          "ul",     "var",
              "video",    "wbr"})
            set.insert(QString::fromLatin1(n));
        return set;
    }();
    return names.contains(name.toLower());
}

// Whether a title, as XML gave it, is HTML. Publishers escape markup into
// titles, and escape the '<' of titles that are text, which often name tags
// ("vector&lt;int&gt;", "The &lt;dialog&gt; element"): it is markup when it
// holds a character reference, a closing tag, or only tags that format text
// ("<b>Open", "one<br>two"). A tag HTML lacks, or an element left open whose
// content HTML would hide or read as raw text ("Why <script> tags block"),
// makes it text: read as markup, it would lose its words.
bool titleIsHtml(const QString& title, bool declaredHtml)
{
    // Matches opening, closing and self-closing tags whose name starts with a letter. Capture 1 is
    // the slash of a closing tag, 2 the name and 3 the attribute text.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)(\\s[^<>]*)?/?>"));
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);"));
    // Attributes as markup writes them: each name with a value.
    static const QRegularExpression attributes(QStringLiteral(
        "^(\\s+[A-Za-z_:][-A-Za-z0-9_:.]*\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'=<>`]+))*\\s*$"));
    // These format text; the last four mean nothing without attributes.
    static const QSet<QString> formatting{"b", "i", "em", "strong", "u", "s", "sub", "sup", "small", "br"};
    static const QSet<QString> formattingByAttributes{"a", "span", "font", "img"};
    static const QSet<QString> rawOrHidden{"script",  "style",    "noscript", "title",    "textarea", "xmp",
                                           "iframe",  "noembed",  "noframes", "template", "plaintext"};
    bool closing = false;
    bool onlyFormatting = true;
    QSet<QString> opened;
    QSet<QString> closed;
    bool tagged = false;
    for (auto it = tag.globalMatch(title); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2).toLower();
        // A single tag HTML lacks ends the test as text: "vector&lt;int&gt;" arrives from XML as
        // "vector<int>", and "int" is no element.
        if (!isHtmlElementName(name))
            return false;
        tagged = true;
        // A closing tag is recorded but its attributes are not checked.
        if (!m.captured(1).isEmpty()) {
            closing = true;
            closed.insert(name);
            continue;
        }
        opened.insert(name);
        QString attrs = m.captured(3);
        // With attributes, capture 3 takes the slash of a self-closing tag, as in "<img src='x'
        // />", so it is dropped before the attributes are checked.
        if (attrs.endsWith(u'/'))
            attrs.chop(1);
        const bool bare = attrs.trimmed().isEmpty();
        const bool wellWritten = bare || attributes.match(attrs).hasMatch();
        // "<b>" keeps onlyFormatting, while "<p>" clears it, and so does a bare "<span>", since
        // span formats only through attributes.
        if (!wellWritten || !(formatting.contains(name) || (formattingByAttributes.contains(name) && !bare)))
            onlyFormatting = false;
    }
    // This runs after every tag has been seen, so a raw-text element closed anywhere later in the
    // title passes.
    for (const QString& name : opened)
        if (rawOrHidden.contains(name) && !closed.contains(name))
            return false;
    // declaredHtml only wins once the early returns are passed, so an Atom html title naming an
    // unknown tag is still read as text.
    return declaredHtml || closing || (tagged && onlyFormatting) || title.contains(reference);
}

// A title is one line: the reader's text of its HTML, lines joined by spaces.
QString titleOfHtml(const QString& html)
{
    QString text = platform::plainTextOfHtml(html);
    static const QRegularExpression lineBreaks(QStringLiteral("\\n+"));
    // Runs of newlines in the reader's text become one space each.
    return text.replace(lineBreaks, QStringLiteral(" "));
}

// A title given as text that may be escaped HTML; a text's blank runs
// collapse as its HTML's would, a no-break space stays.
QString titleText(const QString& title, bool declaredHtml)
{
    if (titleIsHtml(title, declaredHtml))
        return titleOfHtml(title);
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\n\\r\\f]+"));
    // The title is copied because replace works in place.
    return QString(title).replace(blanks, QStringLiteral(" "));
}

// The base address in force inside the current element.
QUrl elementBase(const QXmlStreamReader& reader, const QUrl& parent)
{
    // xml:base is looked up in the XML namespace; without it the parent's base stays in force.
    const QStringView attribute =
        reader.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("base"));
    if (attribute.isNull())
        return parent;
    const QUrl base(attribute.trimmed().toString());
    // A relative xml:base resolves against the enclosing base, while with no enclosing base it is
    // taken as written.
    return parent.isEmpty() ? base : parent.resolved(base);
}

// A link as written when it names its scheme, else resolved against the base.
std::optional<QString> resolvedLink(const std::optional<QString>& link, const QUrl& base)
{
    // Without a base, or for an absolute or unparseable link, the text comes back untouched. Only
    // relative links are resolved and fully re-encoded.
    if (!link || base.isEmpty())
        return link;
    const QUrl url(*link);
    if (!url.isValid() || !url.isRelative())
        return link;
    return base.resolved(url).toString(QUrl::FullyEncoded);
}

// Every field reader goes through this, so an element holding only blanks counts as missing.
std::optional<QString> present(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString elementText(QXmlStreamReader& reader)
{
    // IncludeChildElements returns the text of nested elements too, dropping their tags instead of
    // failing on them.
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

FeedError xmlError(const QXmlStreamReader& reader)
{
    return FeedError{QStringLiteral("The feed is not well-formed XML: %1 (line %2, column %3).")
                         .arg(reader.errorString())
                         .arg(reader.lineNumber())
                         .arg(reader.columnNumber())};
}

// Reads from the item's start tag to its end tag. Fields count only in the item's own namespace,
// so an RSS 1.0 item's title is read but a foreign element named title is not.
RSSFeedItem readRssItem(QXmlStreamReader& reader, const QUrl& itemBase)
{
    RSSFeedItem item;
    std::optional<QDateTime> dublinCoreDate;
    const QString itemNamespace = reader.namespaceUri().toString();
    item.base = itemBase;
    // The first of a repeated field counts; every field is read to its end either way.
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        const QUrl base = elementBase(reader, itemBase);
        if (reader.namespaceUri() == itemNamespace) {
            if (name == u"title") {
                auto text = present(titleText(elementText(reader), false));
                // Because present maps blanks to nullopt, an empty first title does not block a
                // later one.
                item.title = item.title ? item.title : text;
            } else if (name == u"link") {
                auto text = resolvedLink(present(elementText(reader)), base);
                item.link = item.link ? item.link : text;
            } else if (name == u"description") {
                auto text = present(elementText(reader));
                // The item's base follows the element whose description was kept, since the body's
                // relative links are read against it.
                if (!item.description && text)
                    item.base = base;
                item.description = item.description ? item.description : text;
            } else if (name == u"pubDate") {
                auto date = parseFeedDate(elementText(reader));
                item.pubDate = item.pubDate ? item.pubDate : date;
            } else {
                reader.skipCurrentElement();
            }
        } else if (reader.namespaceUri() == dublinCoreNamespace && name == u"date") {
            auto date = parseFeedDate(elementText(reader));
            dublinCoreDate = dublinCoreDate ? dublinCoreDate : date;
        } else {
            reader.skipCurrentElement();
        }
    }
    // dc:date is used only when no pubDate parsed.
    if (!item.pubDate)
        item.pubDate = dublinCoreDate;
    return item;
}

// Items stand inside the channel in RSS 2.0 and beside it in RSS 0.90 and 1.0.
RSSFeed readRss(QXmlStreamReader& reader, const QUrl& rootBase)
{
    // Walks every token under the root, because items may sit inside the channel or beside it.
    // readRssItem consumes each item through its end tag, so that end tag never reaches this loop
    // and the bases stack stays balanced.
    std::vector<RSSFeedItem> items;
    // The base of each open element, the root's first.
    std::vector<QUrl> bases{rootBase};
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QUrl base = elementBase(reader, bases.back());
            if (reader.name() == u"item" && isRssNamespace(reader.namespaceUri()))
                items.push_back(readRssItem(reader, base));
            else
                bases.push_back(base);
        } else if (token == QXmlStreamReader::EndElement) {
            // The root's own end tag arrives when only its base remains, and it ends the walk.
            if (bases.size() == 1)
                break;
            bases.pop_back();
        }
    }
    RSSFeed feed;
    // With no items the field keeps its default.
    if (!items.empty())
        feed.items = std::move(items);
    return feed;
}

bool isVoidElement(QStringView name)
{
    static const char* const names[] = {"area", "base", "br", "col", "embed", "hr", "img",
                                        "input", "link", "meta", "source", "track", "wbr"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// The markup inside the current element, written as HTML, up to its end.
QString innerMarkup(QXmlStreamReader& reader)
{
    // Rebuilds the children as HTML text with local names only, escaped attribute values and
    // escaped text, and drops comments and processing instructions. depth counts open children.
    // The end tag met at depth 0 is the construct's own, so returning there leaves the reader
    // where the caller's readNextStartElement loop expects it.
    QString out;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            out += u'<';
            out += reader.name();
            for (const auto& attribute : reader.attributes()) {
                out += u' ';
                out += attribute.name();
                out += QStringLiteral("=\"") + attribute.value().toString().toHtmlEscaped() + u'"';
            }
            out += u'>';
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 0)
                return out;
            --depth;
            if (!isVoidElement(reader.name())) {
                out += QStringLiteral("</");
                out += reader.name();
                out += u'>';
            }
            break;
        case QXmlStreamReader::Characters:
            out += reader.text().toString().toHtmlEscaped();
            break;
        default:
            break;
        }
    }
    return out;
}

enum class TextKind { text, html, xhtml };

// An Atom text construct: its text, and what kind of text it is.
std::pair<QString, TextKind> readTextConstruct(QXmlStreamReader& reader)
{
    // The type is compared after trimming and lowercasing; a missing type means plain text.
    const QString type = reader.attributes().value(QStringLiteral("type")).toString().trimmed().toLower();
    if (type == u"xhtml" || type == u"application/xhtml+xml")
        return {innerMarkup(reader), TextKind::xhtml};
    return {elementText(reader), type == u"html" || type == u"text/html" ? TextKind::html : TextKind::text};
}

AtomEntry readAtomEntry(QXmlStreamReader& reader, const QString& atomNamespace, const QUrl& entryBase)
{
    AtomEntry entry;
    entry.base = entryBase;
    bool hasContent = false;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        const QUrl base = elementBase(reader, entryBase);
        if (reader.namespaceUri() != atomNamespace) {
            reader.skipCurrentElement();
        } else if (name == u"title") {
            const auto [text, kind] = readTextConstruct(reader);
            // xhtml markup becomes plain text directly, and html goes through titleText as
            // declared markup. Text stays as written, including its blank runs.
            auto title = present(kind == TextKind::xhtml ? titleOfHtml(text)
                                 : kind == TextKind::html ? titleText(text, true)
                                                          : text);
            entry.title = entry.title ? entry.title : title;
        } else if (name == u"published") {
            auto date = parseFeedDate(elementText(reader));
            entry.published = entry.published ? entry.published : date;
        } else if (name == u"link") {
            // Every link is kept in order, including one whose href is missing, and no rel
            // attribute is read.
            entry.links.push_back(
                {resolvedLink(present(reader.attributes().value(QStringLiteral("href")).toString()), base)});
            reader.skipCurrentElement();
        } else if (name == u"content" && !hasContent) {
            // Only the first content element counts, even when it is skipped for its src
            // attribute.
            hasContent = true;
            // Content kept elsewhere (a src attribute) is not fetched.
            if (reader.attributes().hasAttribute(QStringLiteral("src"))) {
                reader.skipCurrentElement();
                continue;
            }
            // The entry's base changes only for inline content.
            entry.base = base;
            const auto [text, kind] = readTextConstruct(reader);
            entry.content = present(text);
            // Both html and xhtml content count as markup.
            entry.contentIsHtml = kind != TextKind::text;
        } else {
            reader.skipCurrentElement();
        }
    }
    return entry;
}

AtomFeed readAtom(QXmlStreamReader& reader, const QUrl& feedBase)
{
    // The namespace is taken from the root, so entries and their fields must share it.
    const QString atomNamespace = reader.namespaceUri().toString();
    std::vector<AtomEntry> entries;
    while (reader.readNextStartElement()) {
        if (reader.name() == u"entry" && reader.namespaceUri() == atomNamespace)
            entries.push_back(readAtomEntry(reader, atomNamespace, elementBase(reader, feedBase)));
        else
            reader.skipCurrentElement();
    }
    AtomFeed feed;
    if (!entries.empty())
        feed.entries = std::move(entries);
    return feed;
}

FeedResult parseXml(const QByteArray& document, const QUrl& address)
{
    QXmlStreamReader reader(document);
    HtmlEntityResolver resolver;
    // The resolver lives on this stack frame, which outlasts every read made with the reader.
    reader.setEntityResolver(&resolver);
    // Skips the declaration, comments and any DTD up to the root's start tag.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.hasError())
        return xmlError(reader);
    FeedResult result;
    const QUrl base = elementBase(reader, address);
    if (reader.name() == u"rss" || reader.name() == u"RDF")
        result = readRss(reader, base);
    else if (reader.name() == u"feed")
        result = readAtom(reader, base);
    else
        return FeedError{};
    // An error found partway through discards whatever was read so far.
    if (reader.hasError())
        return xmlError(reader);
    return result;
}

std::optional<QString> jsonText(const QJsonValue& value)
{
    // Numbers, null and other non-string values count as absent.
    return value.isString() ? present(value.toString()) : std::nullopt;
}

FeedResult parseJson(const QByteArray& document, const QUrl& address)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        return FeedError{QStringLiteral("The feed is not valid JSON: %1 (offset %2).").arg(error.errorString()).arg(error.offset)};
    const QJsonObject root = json.object();
    // The version must be a string holding the version-1 marker, which versions 1 and 1.1 both
    // contain.
    if (!json.isObject() || !root.value(QStringLiteral("version")).toString().contains(u"jsonfeed.org/version/1"))
        return FeedError{};
    JSONFeed feed;
    const QJsonValue items = root.value(QStringLiteral("items"));
    // Without an items array the feed's items stay unset, while an empty array gives an empty list
    // through emplace.
    if (!items.isArray())
        return feed;
    feed.items.emplace();
    for (const QJsonValue& value : items.toArray()) {
        // Entries that are not objects are skipped silently.
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        JSONFeedItem item;
        item.title = jsonText(object.value(QStringLiteral("title")));
        if (const auto date = jsonText(object.value(QStringLiteral("date_published"))))
            item.datePublished = parseFeedDate(*date);
        // Relative item addresses resolve against the document's address, which is also every
        // item's base.
        item.url = resolvedLink(jsonText(object.value(QStringLiteral("url"))), address);
        item.base = address;
        item.contentText = jsonText(object.value(QStringLiteral("content_text")));
        feed.items->push_back(std::move(item));
    }
    return feed;
}

} // namespace

std::shared_ptr<FeedParser> FeedParser::make(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lowercase, so "HTTPS" is accepted.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"file"))
        return nullptr;
    return std::make_shared<FeedParser>(url);
}

void FeedParser::parseAsync(platform::DispatchQueue& queue, Completion completion)
{
    // The shared pointer captured in each closure keeps the parser alive until the completion has
    // run.
    auto self = shared_from_this();
    if (url_.isLocalFile()) {
        // The file is opened and read on the queue too, not on the caller's thread.
        queue.async([self, completion = std::move(completion)] {
            QFile file(self->url_.toLocalFile());
            if (!file.open(QIODevice::ReadOnly)) {
                completion(FeedError{QStringLiteral("The feed file could not be read: %1").arg(file.errorString())});
                return;
            }
            completion(parse(file.readAll(), self->url_));
        });
        return;
    }
    auto request = platform::HttpRequest::get(url_);
    request.validateStatus = true;
    if (freshOnly_)
        request.cachePolicy = platform::CachePolicy::reloadIgnoringLocalCacheData;
    request.maxBodyBytes = Constants::Network::feedMaxBytes;
    // Not the shared client's defaults, which wait a minute until the media cache has started.
    request.timeoutSeconds = Constants::Network::timeout;
    request.resourceTimeoutSeconds = Constants::Network::resourceTimeout;
    // Only a pointer to the queue is captured, so the queue must outlive the request.
    platform::DispatchQueue* target = &queue;
    platform::HttpClient::shared().send(
        request, [self, target, completion = std::move(completion)](const platform::HttpResponse& response) {
            // Off the main thread: a large feed must not hold up the screen.
            target->async([self, response, completion] {
                // A failed response passes the client's error text on. Otherwise the response's
                // own address, when it reports one, is the base for relative links.
                if (!response.ok())
                    completion(FeedError{response.error});
                else
                    completion(parse(response.body, response.url.isEmpty() ? self->url_ : response.url));
            });
        });
}

FeedResult FeedParser::parse(const QByteArray& document, const QUrl& address)
{
    // A byte-order mark or white space before the document is common; XML allows neither before its declaration.
    qsizetype start = document.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Each byte is tested as a Latin-1 code; the cast keeps bytes above 0x7F from reaching isSpace
    // as negative values.
    while (start < document.size() && QChar::isSpace(uchar(document[start])))
        ++start;
    // fromRawData shares the document's bytes without copying, which holds because the body is
    // used only within this call.
    const QByteArray body = start == 0 ? document : QByteArray::fromRawData(document.constData() + start, document.size() - start);
    // A first byte of '{' selects JSON; anything else is handed to the XML reader, which reports
    // its own errors.
    if (body.startsWith('{'))
        return parseJson(body, address);
    return parseXml(body, address);
}

} // namespace player
