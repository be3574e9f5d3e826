/*
 * Reads a CSS style sheet into rules and matches them against HTML elements given in document
 * order, producing each element's style attribute text. read, readRules, addRule and addSelector
 * fill compounds_ (each selector's parts in consecutive slots, left to right), selectors_ and
 * declarations_; prepare then indexes each selector's first part and sets the work budget. open
 * matches an element and pushes a Level for its children, close pops it, and single matches an
 * element that gets no level. Matching is incremental: a part matched at one element makes the
 * selector's next part a candidate for descendants (living_), children (Level::matched), the next
 * sibling (lastChild) or later siblings (earlierChildren). Every step adds to spent_, and matching
 * stops once overran() reports true.
 */
#include "Platform/UI/StyleSheet.h"

#include "Platform/UI/HtmlCost.h"

#include <QSet>
#include <algorithm>
#include <optional>

namespace platform {

using namespace html;

namespace {

bool isCssNameCharacter(QChar c)
{
    // Any non-ASCII character counts as a name character, as in CSS identifiers.
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// Splits `text` at `separator` outside quotes, brackets and parentheses.
std::vector<QStringView> splitOutside(QStringView text, QChar separator)
{
    // Example: splitting "a, b[x=','], c" at commas gives three parts. An unclosed quote runs to
    // the end, keeping the rest in one part; empty text gives one empty part.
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

// Advances i past the name; the result is empty when the character at i is not a name character.
QString readName(QStringView text, qsizetype& i)
{
    const qsizetype from = i;
    while (i < text.size() && isCssNameCharacter(text[i]))
        ++i;
    return text.mid(from, i - from).toString();
}

// The words of a value split at HTML's spaces.
QStringList words(const QString& value)
{
    // Example: "  a  b " gives ["a", "b"]; runs of spaces make no empty words.
    QStringList out;
    for (qsizetype i = 0; i < value.size();) {
        while (i < value.size() && isHtmlSpace(value[i]))
            ++i;
        const qsizetype from = i;
        while (i < value.size() && !isHtmlSpace(value[i]))
            ++i;
        if (i > from)
            out.append(value.mid(from, i - from));
    }
    return out;
}

bool isNamed(QStringView name, QLatin1String wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

// An element as its selectors' parts are tried on it: its id and classes
// read once, each attribute's value decoded and split at most once however
// many parts look at it.
class StyleSheet::Element {
public:
    // Only the first id and the first class attribute count, read once here; both charge spent_
    // through value and tokens.
    Element(const QString& name, const std::vector<Token::Attribute>& attributes, bool firstChild, qint64& spent)
        : name(name), attributes(attributes), firstChild(firstChild), spent_(spent),
          values_(attributes.size()), tokens_(attributes.size())
    {
        for (size_t k = 0; k < attributes.size(); ++k) {
            const Token::Attribute& a = attributes[k];
            if (isNamed(a.name, QLatin1String("id")) && id.isNull())
                id = value(k);
            else if (isNamed(a.name, QLatin1String("class")) && !classSet_) {
                classSet_ = &tokens(k);
                classes = QStringList(classSet_->begin(), classSet_->end());
            }
        }
    }

    // The first attribute of that name, if any.
    std::optional<size_t> attribute(const QString& wanted)
    {
        // Each attribute compared costs one unit, and a hit adds the name's length; the length
        // check skips most case-insensitive compares.
        for (size_t k = 0; k < attributes.size(); ++k) {
            spent_ += 1;
            if (attributes[k].name.size() == wanted.size()
                && attributes[k].name.compare(wanted, Qt::CaseInsensitive) == 0) {
                spent_ += wanted.size();
                return k;
            }
        }
        return std::nullopt;
    }

    const QString& value(size_t k)
    {
        // Decoded once on first use and cached, so several tests of one attribute pay its length
        // once.
        if (!values_[k]) {
            spent_ += attributes[k].value.size();
            values_[k] = decodedAttribute(attributes[k].value);
        }
        return *values_[k];
    }

    const QSet<QString>& tokens(size_t k)
    {
        // Split once into a set on first use; the class attribute's set also serves hasClass.
        if (!tokens_[k]) {
            const QString& v = value(k);
            spent_ += v.size();
            const QStringList list = words(v);
            tokens_[k] = QSet<QString>(list.begin(), list.end());
        }
        return *tokens_[k];
    }

    bool hasClass(const QString& c)
    {
        // Charged the class's length even when the element has no class attribute.
        spent_ += c.size();
        return classSet_ && classSet_->contains(c);
    }

    // Borrowed references: an Element lives only within match, inside the caller's name and
    // attributes.
    const QString& name;
    const std::vector<Token::Attribute>& attributes;
    const bool firstChild;
    QString id;
    // Each once.
    QStringList classes;

private:
    // The sheet's own counter, so work done here counts against the sheet's budget.
    qint64& spent_;
    std::vector<std::optional<QString>> values_;
    std::vector<std::optional<QSet<QString>>> tokens_;
    // Its class attribute's words, in tokens_.
    const QSet<QString>* classSet_ = nullptr;
};

void StyleSheet::read(QStringView css)
{
    // Comments are removed once for the whole text, so nested @media blocks are read from the
    // stripped copy.
    readRules(withoutCssComments(css), 0);
}

void StyleSheet::readRules(QStringView css, int nesting)
{
    qsizetype i = 0;
    while (i < css.size()) {
        // Between rules, the marks that hid a sheet from browsers without style
        // sheets are nothing.
        for (;;) {
            // Spaces and the old comment markers are skipped in any mix, e.g. "<!-- p{...} -->".
            while (i < css.size() && isHtmlSpace(css[i]))
                ++i;
            if (css.mid(i).startsWith(u"<!--"))
                i += 4;
            else if (css.mid(i).startsWith(u"-->"))
                i += 3;
            else
                break;
        }
        qsizetype at = i;
        QChar quote;
        // Finds the first brace, semicolon or closing brace outside quotes, which decides whether
        // a block or a statement follows.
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
        // Text with no brace or semicolon after it is ignored.
        if (at >= css.size())
            return;
        // A semicolon or stray closing brace ends a statement: reading resumes just past it.
        if (css[at] != u'{') {
            // A statement (@import, @charset) or a stray end: nothing to apply.
            i = at + 1;
            continue;
        }
        // A brace inside a string neither opens nor ends a block.
        qsizetype end = at + 1;
        quote = QChar();
        // Finds the matching closing brace; an unclosed block runs to the end of the text.
        for (int depth = 1; end < css.size(); ++end) {
            const QChar c = css[end];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                break;
            }
        }
        const QStringView prelude = css.mid(i, at - i).trimmed();
        const QStringView block = css.mid(at + 1, std::min(end, css.size()) - at - 1);
        if (prelude.startsWith(u'@')) {
            // Only @media blocks for the screen are read, at most two levels deep: an @media
            // inside an @media inside an @media is skipped; other at-rules' blocks are dropped.
            if (nesting < 2 && appliesToScreen(prelude))
                readRules(block, nesting + 1);
        } else {
            addRule(prelude, block);
        }
        // Past the closing brace; an unclosed block puts i past the end and ends the loop.
        i = end + 1;
    }
}

bool StyleSheet::appliesToScreen(QStringView prelude)
{
    // Any at-rule other than @media does not apply.
    if (!prelude.startsWith(QLatin1String("@media"), Qt::CaseInsensitive))
        return false;
    // Example: "@media print, screen" applies; a bare "@media" gives one empty medium and applies;
    // "screen and (min-width: 500px)" is no plain match and does not.
    for (const QStringView medium : splitOutside(prelude.mid(6), u',')) {
        const QString m = medium.trimmed().toString().toLower();
        if (m.isEmpty() || m == u"all" || m == u"screen")
            return true;
    }
    return false;
}

void StyleSheet::addRule(QStringView prelude, QStringView block)
{
    std::vector<std::pair<QString, QString>> declarations;
    for (const QStringView d : splitOutside(block, u';')) {
        // A declaration without a colon, such as a lone word or an empty piece between semicolons,
        // is skipped.
        const qsizetype colon = d.indexOf(u':');
        if (colon < 0)
            continue;
        // Property names are lowercased; values keep their case and any trailing "!important" as
        // written.
        const QString property = d.left(colon).trimmed().toString().toLower();
        const QString value = d.mid(colon + 1).trimmed().toString();
        if (property.isEmpty() || value.isEmpty() || !std::all_of(property.begin(), property.end(), isCssNameCharacter))
            continue;
        declarations.emplace_back(property, value);
    }
    if (declarations.empty())
        return;
    // Sizes saved to roll back every compound and selector of this rule if one selector fails.
    const size_t compoundsBefore = compounds_.size(), selectorsBefore = selectors_.size();
    // The rule's index is where its declarations will go; they are pushed only after every
    // selector succeeded, keeping indices aligned.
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

bool StyleSheet::addSelector(QStringView text, int rule)
{
    // Example: "ul > li.a" appends parts ul and li.a, the second joined by child, with specificity
    // 2 types and 1 class.
    Selector selector{int(compounds_.size()), 0, {}, rule};
    const int index = int(selectors_.size());
    auto isCombinator = [](QChar c) { return c == u'>' || c == u'+' || c == u'~'; };
    qsizetype i = 0;
    Combinator combinator = Combinator::descendant;
    bool combinatorPending = false;
    while (i < text.size()) {
        Compound part;
        // The combinator that joins this part to the one before it; the first part's is never
        // read, since followedBy looks only at later parts.
        part.combinator = combinator;
        part.selector = index;
        // The universal selector adds no type and no specificity.
        if (text[i] == u'*') {
            ++i;
        } else if (isCssNameCharacter(text[i])) {
            part.type = readName(text, i).toLower();
            ++selector.specificity.types;
        }
        // A compound runs until a space or combinator; any other character, such as a stray quote,
        // rejects the selector.
        while (i < text.size() && !isHtmlSpace(text[i]) && !isCombinator(text[i])) {
            const QChar c = text[i++];
            if (c == u'#' || c == u'.') {
                const QString name = readName(text, i);
                if (name.isEmpty())
                    return false;
                if (c == u'#') {
                    part.id = name;
                    ++selector.specificity.ids;
                } else {
                    part.classes.append(name);
                    ++selector.specificity.classes;
                }
            } else if (c == u'[') {
                const qsizetype close = text.indexOf(u']', i);
                if (close < 0 || !addAttributeTest(part, text.mid(i, close - i)))
                    return false;
                i = close + 1;
                ++selector.specificity.classes;
            } else if (c == u':') {
                const qsizetype from = i;
                const QString pseudo = readName(text, i).toLower();
                if (pseudo == u"link")
                    part.link = true;
                else if (pseudo == u"first-child")
                    part.firstChild = true;
                else
                    return false; // Other pseudo-classes, pseudo-elements.
                // A bare colon with no name rejects the selector.
                if (i == from)
                    return false;
                ++selector.specificity.classes;
            } else {
                return false;
            }
        }
        // Recorded so match can skip keeping earlierChildren when no selector uses "~".
        hasSiblingParts_ = hasSiblingParts_ || combinator == Combinator::sibling;
        compounds_.push_back(std::move(part));
        ++selector.count;
        while (i < text.size() && isHtmlSpace(text[i]))
            ++i;
        combinator = Combinator::descendant;
        // Spaces alone leave the descendant combinator; ">", "+" or "~" after optional spaces
        // replace it.
        combinatorPending = i < text.size() && isCombinator(text[i]);
        if (combinatorPending) {
            combinator = text[i] == u'>' ? Combinator::child
                : text[i] == u'+'        ? Combinator::adjacent
                                         : Combinator::sibling;
            ++i;
            while (i < text.size() && isHtmlSpace(text[i]))
                ++i;
        }
    }
    // An empty selector or one ending in a combinator ("a >") fails; parts already pushed are
    // removed by addRule's rollback.
    if (selector.count == 0 || combinatorPending)
        return false;
    selectors_.push_back(selector);
    return true;
}

bool StyleSheet::addAttributeTest(Compound& part, QStringView test)
{
    test = test.trimmed();
    qsizetype i = 0;
    AttributeTest attribute;
    // Example: [lang|="en"] gives name lang, operation '|' and value en; [href] alone has a null
    // operation and tests presence.
    attribute.name = readName(test, i).toLower();
    if (attribute.name.isEmpty())
        return false;
    while (i < test.size() && isHtmlSpace(test[i]))
        ++i;
    if (i < test.size()) {
        const QChar c = test[i];
        // Plain "=" tests equality; the others need their character followed by "=".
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
        // A quoted value may hold any characters; an unquoted one must be a non-empty name.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        else if (!std::all_of(value.begin(), value.end(), isCssNameCharacter) || value.isEmpty())
            return false;
        attribute.value = value.toString();
    }
    part.attributes.push_back(std::move(attribute));
    return true;
}

void StyleSheet::prepare(qint64 budget)
{
    // Must run after reading and before matching; live_ counts, per part, the open ancestors that
    // made it living, and livingAt_ is its slot in living_.
    budget_ = budget;
    live_.assign(compounds_.size(), 0);
    livingAt_.assign(compounds_.size(), 0);
    levels_.assign(1, Level{});
    // Each selector's first part is filed under the most selective key it has: id, else its first
    // class, else its type, else none; matches checks the rest.
    for (const Selector& selector : selectors_) {
        const Compound& part = compounds_[size_t(selector.first)];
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

bool StyleSheet::followedBy(int c, Combinator combinator) const
{
    const Selector& s = selectors_[size_t(compounds_[size_t(c)].selector)];
    // True when c is not its selector's last part and the next part joins it with `combinator`.
    return c + 1 < s.first + s.count && compounds_[size_t(c) + 1].combinator == combinator;
}

bool StyleSheet::matches(const Compound& part, Element& element)
{
    // Every try costs a fixed amount, plus the length of each name compared.
    spent_ += HtmlLimits::styleWorkPerTry;
    if (part.firstChild && !element.firstChild)
        return false;
    if (!part.type.isEmpty()) {
        spent_ += part.type.size();
        if (part.type != element.name)
            return false;
    }
    if (!part.id.isEmpty()) {
        spent_ += part.id.size();
        if (part.id != element.id)
            return false;
    }
    for (const QString& c : part.classes)
        if (!element.hasClass(c))
            return false;
    // :link matches only an a element with an href attribute.
    if (part.link && (element.name != u"a" || !element.attribute(QStringLiteral("href"))))
        return false;
    for (const AttributeTest& test : part.attributes) {
        const std::optional<size_t> k = element.attribute(test.name);
        if (!k)
            return false;
        // A presence test needs nothing beyond the attribute being there.
        if (test.operation.isNull())
            continue;
        // "~=" looks the value up in the attribute's word set.
        if (test.operation == u'~') {
            spent_ += test.value.size();
            if (!element.tokens(*k).contains(test.value))
                return false;
            continue;
        }
        const QString& value = element.value(*k);
        const QChar op = test.operation;
        // What each test compares: the test's value, or for a search the
        // attribute's whole value.
        spent_ += op == u'*' ? value.size() : std::min(value.size(), test.value.size()) + 1;
        // "|=" takes the value itself or the value followed by a hyphen: "en-US" matches en,
        // "english" does not.
        const bool ok = op == u'=' ? value == test.value
            : op == u'|'           ? value == test.value || (value.startsWith(test.value) && value.size() > test.value.size()
                                                   && value[test.value.size()] == u'-')
            : op == u'^'           ? !test.value.isEmpty() && value.startsWith(test.value)
            : op == u'$'           ? !test.value.isEmpty() && value.endsWith(test.value)
                                   : !test.value.isEmpty() && value.contains(test.value);
        if (!ok)
            return false;
    }
    return true;
}

std::vector<int> StyleSheet::match(const QString& name, const std::vector<Token::Attribute>& attributes,
                                   QString& style)
{
    std::vector<int> at;
    // With no selectors or the budget spent, nothing matches and style is left as passed.
    if (selectors_.empty() || overran())
        return at;
    Level& parent = levels_.back();
    // First child when the parent level has counted no children yet; top-level elements use the
    // root level prepare created.
    Element element(name, attributes, parent.children == 0, spent_);
    auto tryAll = [&](const std::vector<int>& candidates) {
        for (const int c : candidates) {
            if (overran())
                return;
            if (matches(compounds_[size_t(c)], element))
                at.push_back(c);
        }
    };
    // Parts after the first, each below, beside or after a match of the part before it.
    auto tryNext = [&](const std::vector<int>& before, Combinator combinator) {
        for (const int c : before) {
            if (overran())
                return;
            if (followedBy(c, combinator) && matches(compounds_[size_t(c) + 1], element))
                at.push_back(c + 1);
        }
    };
    // Candidates come only from the lists under this element's id, classes and type, plus parts
    // needing none.
    if (!element.id.isEmpty())
        if (const auto it = byId_.constFind(element.id); it != byId_.constEnd())
            tryAll(*it);
    for (const QString& c : std::as_const(element.classes)) {
        spent_ += c.size();
        if (const auto it = byClass_.constFind(c); it != byClass_.constEnd())
            tryAll(*it);
    }
    if (const auto it = byType_.constFind(name); it != byType_.constEnd())
        tryAll(*it);
    tryAll(anyType_);
    // living_ holds parts whose previous part matched an open ancestor, so they are tried
    // directly.
    tryAll(living_);
    // Parts matched at the parent offer their next part to children, the previous sibling's to
    // this element, all earlier siblings' likewise.
    tryNext(parent.matched, Combinator::child);
    tryNext(parent.lastChild, Combinator::adjacent);
    tryNext(parent.earlierChildren, Combinator::sibling);
    // One part can be found by several lists; sorting and removing duplicates leaves each index
    // once, in source order.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    spent_ += qint64(at.size());

    // What matched here is what this element's next siblings follow.
    ++parent.children;
    // Replaced for each child, so "+" only ever sees the immediately previous sibling.
    parent.lastChild.clear();
    for (const int c : at)
        if (followedBy(c, Combinator::adjacent))
            parent.lastChild.push_back(c);
    // earlierChildren grows for every later sibling and is kept sorted and unique by merging the
    // sorted new parts in.
    if (hasSiblingParts_) {
        std::vector<int> merged;
        for (const int c : at)
            if (followedBy(c, Combinator::sibling))
                merged.push_back(c);
        if (!merged.empty()) {
            spent_ += qint64(parent.earlierChildren.size() + merged.size());
            const size_t middle = parent.earlierChildren.size();
            parent.earlierChildren.insert(parent.earlierChildren.end(), merged.begin(), merged.end());
            std::inplace_merge(parent.earlierChildren.begin(), parent.earlierChildren.begin() + qsizetype(middle),
                               parent.earlierChildren.end());
            parent.earlierChildren.erase(std::unique(parent.earlierChildren.begin(), parent.earlierChildren.end()),
                                         parent.earlierChildren.end());
        }
    }
    // Style comes only from selectors whose last part matched here.
    style = declarationsFor(at);
    return at;
}

QString StyleSheet::declarationsFor(const std::vector<int>& matched)
{
    // A matched last part means the whole selector matched this element.
    std::vector<const Selector*> whole;
    for (const int c : matched) {
        const Selector& s = selectors_[size_t(compounds_[size_t(c)].selector)];
        if (c == s.first + s.count - 1)
            whole.push_back(&s);
    }
    if (whole.empty())
        return {};
    // Stable sorting by specificity leaves equal ones in source order, since compound indices
    // follow the order selectors were read.
    std::stable_sort(whole.begin(), whole.end(),
                     [](const Selector* a, const Selector* b) { return a->specificity < b->specificity; });
    // Later declarations win; each property is written once, where it last stands.
    std::vector<const std::pair<QString, QString>*> winning;
    QHash<QString, size_t> standsAt;
    for (const Selector* s : whole)
        for (const auto& declaration : declarations_[size_t(s->rule)]) {
            spent_ += HtmlLimits::styleWorkPerTry;
            if (overran())
                return {};
            // Example: "p{color:red}" then ".a{color:blue}" on <p class="a">: red takes slot 0,
            // then blue takes slot 1 and slot 0 is cleared, giving "color:blue;".
            if (const auto it = standsAt.find(declaration.first); it != standsAt.end()) {
                // Cleared rather than erased, so the stored slots of other properties stay valid.
                winning[*it] = nullptr;
                *it = winning.size();
            } else {
                standsAt.insert(declaration.first, winning.size());
            }
            winning.push_back(&declaration);
        }
    QString style;
    for (const auto* d : winning)
        if (d) {
            // Written onto the element, and parsed there again by Qt.
            spent_ += HtmlLimits::styleWorkPerCharacterWritten * (d->first.size() + d->second.size() + 2);
            if (overran())
                return {};
            style += d->first + u':' + d->second + u';';
        }
    return style;
}

QString StyleSheet::open(const QString& name, const std::vector<Token::Attribute>& attributes)
{
    QString style;
    std::vector<int> at = match(name, attributes, style);
    // A match followed by a descendant part makes that part living for everything inside; the
    // count keeps it living until its last matching ancestor closes.
    for (const int c : at)
        if (followedBy(c, Combinator::descendant) && live_[size_t(c) + 1]++ == 0) {
            // Its slot in living_ is kept so close can remove it without searching.
            livingAt_[size_t(c) + 1] = int(living_.size());
            living_.push_back(c + 1);
        }
    // The new level holds this element's matches, for its children's child combinators, with no
    // children counted yet.
    levels_.push_back(Level{std::move(at), 0, {}, {}});
    return style;
}

QString StyleSheet::single(const QString& name, const std::vector<Token::Attribute>& attributes)
{
    // For an element without children: it updates the parent's child count and sibling parts but
    // pushes no level and makes no part living.
    QString style;
    match(name, attributes, style);
    return style;
}

void StyleSheet::close()
{
    // The root level is never popped, so an unbalanced close does nothing.
    if (levels_.size() <= 1)
        return;
    // Undoes open's counting for this element's matches.
    for (const int c : levels_.back().matched)
        if (followedBy(c, Combinator::descendant) && --live_[size_t(c) + 1] == 0) {
            // Swap-removal: the last living part moves into the freed slot and its recorded slot
            // is updated; the order of living_ changes, which match's sort makes harmless.
            const int last = living_.back();
            living_[size_t(livingAt_[size_t(c) + 1])] = last;
            livingAt_[size_t(last)] = livingAt_[size_t(c) + 1];
            living_.pop_back();
        }
    levels_.pop_back();
}

} // namespace platform
