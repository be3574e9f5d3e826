/*
 * Wraps an ICU compiled pattern behind QString input and output. make turns option bits into ICU
 * flags and compiles the pattern, which copies of the object share through a shared_ptr. Each
 * query makes its own matcher over an ICU copy of the text, since a matcher holds position state.
 * Match positions and lengths are in UTF-16 code units, which are the same units as QString
 * indices.
 */
#include "Platform/Foundation/RegularExpression.h"

#include <unicode/regex.h>

namespace platform {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // Both types hold UTF-16, so code units pass straight through and positions line up with
    // QString's.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

RegularExpression::Match currentMatch(icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    RegularExpression::Match match;
    match.start = matcher.start(status);
    // The length is the end minus the start of the whole match, in UTF-16 units.
    match.length = matcher.end(status) - match.start;
    const int32_t groups = matcher.groupCount();
    // Group 0 is the whole match, so groups holds groupCount+1 entries. A group that took no part
    // is absent rather than empty: "(a)|(b)" on "b" gives "b", absent, "b".
    for (int32_t g = 0; g <= groups; ++g) {
        status = U_ZERO_ERROR;
        if (matcher.start(g, status) < 0 || U_FAILURE(status))
            match.groups.push_back(std::nullopt);
        else
            match.groups.push_back(fromIcu(matcher.group(g, status)));
    }
    return match;
}

} // namespace

RegularExpression::RegularExpression(QString pattern, std::shared_ptr<icu::RegexPattern> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled))
{
}

std::optional<RegularExpression> RegularExpression::make(const QString& pattern, int options)
{
    // Each option bit maps to one ICU flag, and bits with no mapping are ignored.
    uint32_t flags = 0;
    if (options & caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    // A pattern with a syntax error gives absent, and the parse error details are dropped.
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    return RegularExpression(pattern, std::move(compiled));
}

// A matcher holds the searched text and its position, so each call makes its own.
bool RegularExpression::matchesEntirely(const QString& text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    // The matcher reads input, which is declared first, so it is destroyed after the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    // matches requires the whole text to match, unlike find; on an ICU error the answer is false.
    bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(const QString& text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find())
        return std::nullopt;
    return currentMatch(*matcher);
}

QList<RegularExpression::Match> RegularExpression::allMatches(const QString& text) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    QList<Match> matches;
    if (U_FAILURE(status))
        return matches;
    // Each find continues after the previous match, so the matches come in text order.
    while (matcher->find())
        matches.append(currentMatch(*matcher));
    return matches;
}

QString RegularExpression::replacingMatches(const QString& text, const QString& replacement) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    // The replacement uses ICU's template syntax, with $1 for a group and a backslash to escape.
    icu::UnicodeString out = matcher->replaceAll(toIcu(replacement), status);
    // A template naming a group that doesn't exist changes nothing.
    return U_FAILURE(status) ? text : fromIcu(out);
}

} // namespace platform
