#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <vector>

// What the readers of an HTML text (its form for Qt, its plain form, its
// style sheets) share of how a browser reads it.
namespace platform::html {

inline bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// An attribute's value as a browser reads it: its character references decoded.
QString decodedAttribute(QStringView value);

// One piece of HTML as a browser's reader takes it.
struct Token {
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

} // namespace platform::html
