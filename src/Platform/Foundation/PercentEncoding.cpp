/*
 * Percent-encodes text by turning it into UTF-8 and writing each byte outside the allowed set as
 * %XX. Decoding collects the bytes back and accepts the result only if they form valid UTF-8.
 */
#include "Platform/Foundation/PercentEncoding.h"

#include <QStringDecoder>

namespace platform {

namespace {

bool isAllowed(char c, PercentEncoding::Allowed allowed)
{
    // Works on single UTF-8 bytes, and every byte from 0x80 up is escaped, so "é" (C3 A9) becomes
    // "%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '?':
        return true;
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '@':
        // These delimiters stay literal only for urlQuery; queryValue escapes them, so "a&b" gives
        // "a%26b".
        return allowed == PercentEncoding::Allowed::urlQuery;
    default:
        return false;
    }
}

int hexValue(QChar c)
{
    ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> PercentEncoding::encode(const QString& text, Allowed allowed)
{
    if (!text.isValidUtf16())
        return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char c : utf8) {
        if (isAllowed(c, allowed)) {
            out.append(QLatin1Char(c));
        } else {
            auto b = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            // The byte is unsigned here, so the shift gives the high nibble: 0xC3 gives "C" then
            // "3".
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

std::optional<QString> PercentEncoding::decode(const QString& text)
{
    // Text without any "%" is returned as it is.
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            // Other characters stand for themselves, in UTF-8.
            qsizetype start = i;
            // A whole run of literal characters is converted at once, so a surrogate pair is never
            // split across two conversions.
            while (i + 1 < text.size() && text.at(i + 1) != QLatin1Char('%'))
                ++i;
            bytes.append(QStringView(text).mid(start, i - start + 1).toUtf8());
            continue;
        }
        // Two more characters are needed, so "%4" at the end gives absent.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text.at(i + 1));
        int low = hexValue(text.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, "%2F" gives 2*16+15 = 47, the byte for "/".
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(bytes);
    // Bytes that are not valid UTF-8, such as a lone "%FF", give absent.
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

} // namespace platform
