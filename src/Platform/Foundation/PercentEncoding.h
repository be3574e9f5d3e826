#pragma once

#include <QString>
#include <optional>

namespace platform {

// Percent-encoding of URL parts. Characters outside the allowed set are
// written as their UTF-8 bytes, each as "%XX" with upper-case hex digits.
class PercentEncoding {
public:
    enum class Allowed {
        // Letters, digits and -._~!$&'()*+,;=:@/? (what a URL query may hold).
        urlQuery,
        // Letters, digits and -._~/? : a value inside a query or a form body,
        // where the delimiters of the query must be escaped.
        queryValue,
    };

    // Absent when the text can't be written as UTF-8 (a lone surrogate).
    static std::optional<QString> encode(const QString& text, Allowed allowed = Allowed::urlQuery);

    // Every "%" followed by two hex digits becomes that byte; the bytes are read
    // as UTF-8. Absent when a "%" is not followed by two hex digits or the bytes
    // are not UTF-8.
    static std::optional<QString> decode(const QString& text);
};

} // namespace platform
