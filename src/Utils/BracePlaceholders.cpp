/*
 * Finds "{name}" and "%7Bname%7D" placeholders with one regular expression and rebuilds the text
 * from the stretches between matches plus the values `valueOf` gives, returning the input itself
 * when nothing was replaced. It also tests a text for any brace, plain or percent-encoded, and
 * percent-encodes one query value, keeping the raw value when encoding fails.
 */
#include "Utils/BracePlaceholders.h"

#include "Platform/Foundation/PercentEncoding.h"

#include <QRegularExpression>

namespace player {

bool hasBraces(const QString& text)
{
    // The encoded forms are matched without regard to case, so "%7b" and "%7d" count as braces
    // too.
    return text.contains(u'{') || text.contains(u'}') || text.contains(QLatin1String("%7B"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("%7D"), Qt::CaseInsensitive);
}

QString encodeQueryValue(const QString& value)
{
    // A text that can't be encoded (a lone surrogate) is inserted as it is.
    return platform::PercentEncoding::encode(value, platform::PercentEncoding::Allowed::queryValue).value_or(value);
}

QString replaceBracePlaceholders(const QString& text,
                                 const std::function<std::optional<QString>(const QString& name)>& valueOf)
{
    // The innermost braces name the placeholder, so "{{os}" still holds "{os}".
    static const QRegularExpression pattern(QStringLiteral(R"(\{([^{}]+)\}|%7B([^{}%]+)%7D)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString result;
    // Offset of the first character not yet copied into `result`; it moves only past placeholders
    // that were replaced.
    qsizetype copied = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString name = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        const std::optional<QString> value = valueOf(name);
        // A name with no value leaves `copied` where it was, so its placeholder is copied later
        // with the text around it, exactly as written.
        if (!value)
            continue;
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += *value;
        copied = match.capturedEnd();
    }
    // `copied` is still 0 only when nothing was replaced, since any match ends past offset 0.
    // Example: "{a}-{b}" with only a set to "1" gives "1" and then the rest, "-{b}", so the result
    // is "1-{b}".
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace player
