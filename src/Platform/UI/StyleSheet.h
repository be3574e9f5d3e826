#pragma once

#include "Platform/UI/HtmlTokens.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <compare>
#include <vector>

namespace platform {

// The style sheets of a text, applied by this reader: each element is handed
// to Qt with the declarations of the rules that match it inline, so that Qt
// never matches a selector (its matching grows with rules times the cube of
// the depth). Selectors of types, classes, ids, attributes, ":link" and
// ":first-child", with descendant, child and sibling combinators, are matched
// in one pass down the text: each open element keeps which selectors' parts
// matched at it, and what matched at its children so far, so an element
// costs the parts tried on it, whatever its depth or its siblings. Rules of
// other selectors are dropped. Everything the sheet does to a text is
// counted (HtmlLimits: the characters its selectors compare, the parts
// tried, the declarations written) and checked after each step: past its
// budget the sheet stops, and is to be dropped.
//
// Made and used by one reader of one text, on one thread.
class StyleSheet {
public:
    // The rules of one style element's text.
    void read(QStringView css);
    bool isEmpty() const { return selectors_.empty(); }

    // Ready to match, with at most `budget` of work.
    void prepare(qint64 budget);
    bool overran() const { return spent_ > budget_; }
    qint64 spent() const { return spent_; }

    // The elements of the text in the order they open, each with the
    // declarations the sheet gives it as an inline style: `open` and `close`
    // for one that holds others, `single` for one that holds nothing.
    QString open(const QString& name, const std::vector<html::Token::Attribute>& attributes);
    QString single(const QString& name, const std::vector<html::Token::Attribute>& attributes);
    void close();

private:
    enum class Combinator : quint8 { descendant, child, adjacent, sibling };
    struct AttributeTest {
        QString name;
        QChar operation; // null: present; '=', '~', '|', '^', '$', '*'
        QString value;
    };
    struct Compound {
        QString type;
        QString id;
        QStringList classes;
        std::vector<AttributeTest> attributes;
        bool link = false;
        bool firstChild = false;
        // How it stands to the part before it.
        Combinator combinator = Combinator::descendant;
        int selector = 0;
    };
    // CSS's: ids, then classes, attributes and pseudo-classes, then types.
    struct Specificity {
        int ids = 0;
        int classes = 0;
        int types = 0;
        auto operator<=>(const Specificity&) const = default;
    };
    struct Selector {
        int first = 0;
        int count = 0;
        Specificity specificity;
        int rule = 0;
    };
    // An open element, or the document: the parts that matched at it, and
    // at its children so far those its next children's parts follow.
    struct Level {
        std::vector<int> matched;
        int children = 0;
        std::vector<int> lastChild;
        std::vector<int> earlierChildren;
    };
    class Element;

    void readRules(QStringView css, int nesting);
    void addRule(QStringView prelude, QStringView block);
    bool addSelector(QStringView text, int rule);
    static bool addAttributeTest(Compound& part, QStringView test);
    static bool appliesToScreen(QStringView prelude);

    // The parts matched at an element opening now, and its declarations.
    std::vector<int> match(const QString& name, const std::vector<html::Token::Attribute>& attributes,
                           QString& style);
    bool matches(const Compound& part, Element& element);
    QString declarationsFor(const std::vector<int>& matched);
    // The part after `c` in its selector, if it stands to `c` so.
    bool followedBy(int c, Combinator combinator) const;

    std::vector<Compound> compounds_;
    std::vector<Selector> selectors_;
    std::vector<std::vector<std::pair<QString, QString>>> declarations_;
    // The first parts of the selectors, by what an element must have.
    QHash<QString, std::vector<int>> byId_;
    QHash<QString, std::vector<int>> byClass_;
    QHash<QString, std::vector<int>> byType_;
    std::vector<int> anyType_;
    bool hasSiblingParts_ = false;
    // How many open elements made each later descendant part worth trying,
    // and those parts.
    std::vector<int> live_;
    std::vector<int> living_;
    std::vector<int> livingAt_;
    std::vector<Level> levels_;
    qint64 spent_ = 0;
    qint64 budget_ = 0;
};

} // namespace platform
