#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// Formats and parses dates with ICU date patterns ("EEE, dd MMM yyyy HH:mm:ss z",
// "yyyy-MM-dd H:m:s"). A new formatter uses the process's locale and time zone
// and no pattern. One formatter may be shared between threads.
class DateFormatter {
public:
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    QString pattern() const;
    void setPattern(const QString& pattern);
    // An ICU locale id: "en_US", "es_ES", "fr".
    QString localeIdentifier() const;
    void setLocaleIdentifier(const QString& identifier);
    // An Olson id or an abbreviation ICU knows: "GMT", "UTC", "Europe/Madrid".
    // False when ICU doesn't know it; the time zone is then unchanged.
    bool setTimeZone(const QString& identifier);
    QString timeZoneIdentifier() const;

    // Empty without a pattern.
    QString string(const QDateTime& date) const;
    // The whole text must match the pattern; absent otherwise.
    std::optional<QDateTime> date(const QString& text) const;

    // Seven names, Sunday first, in the formatter's locale.
    QStringList weekdaySymbols() const;
    QStringList shortWeekdaySymbols() const;
    QStringList veryShortWeekdaySymbols() const;

    // The locale's own pattern for the fields of a skeleton ("yMMMM" gives
    // "MMMM y" in English, "y年M月" in Japanese); the skeleton itself when ICU has none.
    static QString dateFormat(const QString& skeleton, const QString& localeIdentifier);

private:
    struct State;
    void rebuildLocked();
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace platform
