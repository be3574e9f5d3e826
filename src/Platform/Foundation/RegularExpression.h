#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace platform {

// A compiled ICU regular expression. Offsets are in UTF-16 code units, as in
// QString. A compiled expression may be used from several threads at once.
class RegularExpression {
public:
    enum Option {
        caseInsensitive = 1,
        dotMatchesLineSeparators = 2,
        anchorsMatchLines = 4,
    };

    struct Match {
        qsizetype start = 0;
        qsizetype length = 0;
        // Group 0 is the whole match; a group that took no part is absent.
        std::vector<std::optional<QString>> groups;
        QString text() const { return groups.empty() ? QString() : groups[0].value_or(QString()); }
    };

    // Absent when the pattern doesn't compile.
    static std::optional<RegularExpression> make(const QString& pattern, int options = 0);

    QString pattern() const { return pattern_; }

    // True when the whole text matches.
    bool matchesEntirely(const QString& text) const;
    std::optional<Match> firstMatch(const QString& text) const;
    QList<Match> allMatches(const QString& text) const;
    // Every match replaced by the template, where "$n" stands for group n and
    // "\" makes the next character literal.
    QString replacingMatches(const QString& text, const QString& replacement) const;

private:
    RegularExpression(QString pattern, std::shared_ptr<icu::RegexPattern> compiled);
    QString pattern_;
    std::shared_ptr<icu::RegexPattern> compiled_;
};

} // namespace platform
