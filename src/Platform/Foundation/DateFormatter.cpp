/*
 * Wraps an ICU SimpleDateFormat whose pattern, locale and time zone live in State. Each setter
 * rebuilds the format under the mutex, and reads, formatting and parsing take the same mutex. When
 * ICU rejects the pattern, the format is null; `string` then returns an empty result and `date`
 * returns nothing.
 */
#include "Platform/Foundation/DateFormatter.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform {

namespace {

// QString and ICU both hold UTF-16, so the code units are used directly without conversion.
icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

struct DateFormatter::State {
    QString pattern;
    // A new formatter starts from ICU's default locale and time zone at construction time.
    icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> timeZone{icu::TimeZone::createDefault()};
    std::unique_ptr<icu::SimpleDateFormat> format;
};

// Built with an empty pattern; `string` and `date` refuse an empty pattern whatever ICU made of
// it.
DateFormatter::DateFormatter() : state_(std::make_unique<State>()) { rebuildLocked(); }

DateFormatter::~DateFormatter() = default;

// The caller must hold mutex_. The constructor calls it before the object can be shared.
void DateFormatter::rebuildLocked()
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(state_->pattern), state_->locale, status);
    // On failure the old format is dropped too, so the formatter never keeps formatting with a
    // previous pattern.
    if (U_FAILURE(status)) {
        state_->format.reset();
        return;
    }
    format->setTimeZone(*state_->timeZone);
    // Strict parsing rejects field values out of range instead of rolling them into the next
    // field.
    format->setLenient(false);
    state_->format = std::move(format);
}

QString DateFormatter::pattern() const
{
    std::lock_guard lock(mutex_);
    return state_->pattern;
}

void DateFormatter::setPattern(const QString& pattern)
{
    std::lock_guard lock(mutex_);
    state_->pattern = pattern;
    rebuildLocked();
}

QString DateFormatter::localeIdentifier() const
{
    std::lock_guard lock(mutex_);
    return QString::fromLatin1(state_->locale.getName());
}

void DateFormatter::setLocaleIdentifier(const QString& identifier)
{
    std::lock_guard lock(mutex_);
    state_->locale = icu::Locale::createCanonical(identifier.toLatin1().constData());
    rebuildLocked();
}

bool DateFormatter::setTimeZone(const QString& identifier)
{
    // The zone is created and checked before taking the lock, so an unknown id leaves the
    // formatter untouched.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(identifier)));
    // ICU answers an unknown id with the "Etc/Unknown" zone rather than failing.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return false;
    std::lock_guard lock(mutex_);
    state_->timeZone = std::move(zone);
    rebuildLocked();
    return true;
}

QString DateFormatter::timeZoneIdentifier() const
{
    std::lock_guard lock(mutex_);
    icu::UnicodeString id;
    state_->timeZone->getID(id);
    return fromIcu(id);
}

QString DateFormatter::string(const QDateTime& date) const
{
    std::lock_guard lock(mutex_);
    if (!state_->format || state_->pattern.isEmpty() || !date.isValid())
        return QString();
    icu::UnicodeString out;
    // UDate is milliseconds since the epoch held as a double.
    state_->format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

std::optional<QDateTime> DateFormatter::date(const QString& text) const
{
    std::lock_guard lock(mutex_);
    if (!state_->format || state_->pattern.isEmpty())
        return std::nullopt;
    const icu::UnicodeString input = toIcu(text);
    icu::ParsePosition position(0);
    UDate when = state_->format->parse(input, position);
    // A parse error sets the error index. If parsing stops before the end, the text has trailing
    // characters. Either way there is no result.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    // Parsing already applied the formatter's time zone; the moment is returned as UTC.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(when), Qt::UTC);
}

namespace {
QStringList weekdays(const icu::Locale& locale, icu::DateFormatSymbols::DtWidthType width)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
    // FORMAT is the context for names used inside a formatted date rather than standing alone.
    const icu::UnicodeString* names = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, width);
    QStringList out;
    // ICU's list starts with an empty entry so that UCAL_SUNDAY (1) indexes Sunday.
    for (int32_t i = 1; i < count; ++i)
        out << fromIcu(names[i]);
    return out;
}
} // namespace

QStringList DateFormatter::weekdaySymbols() const
{
    std::lock_guard lock(mutex_);
    return weekdays(state_->locale, icu::DateFormatSymbols::WIDE);
}

QStringList DateFormatter::shortWeekdaySymbols() const
{
    std::lock_guard lock(mutex_);
    return weekdays(state_->locale, icu::DateFormatSymbols::ABBREVIATED);
}

QStringList DateFormatter::veryShortWeekdaySymbols() const
{
    std::lock_guard lock(mutex_);
    return weekdays(state_->locale, icu::DateFormatSymbols::NARROW);
}

// Static, so it touches no formatter state and takes no lock.
QString DateFormatter::dateFormat(const QString& skeleton, const QString& localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::createCanonical(localeIdentifier.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // On any ICU failure the skeleton is returned as given, so a caller always gets some pattern.
    if (U_FAILURE(status) || !generator)
        return skeleton;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    return U_FAILURE(status) ? skeleton : fromIcu(pattern);
}

} // namespace platform
