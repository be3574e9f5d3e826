/*
 * Converts between condition date text and Unix seconds with ICU formatters that use a fixed POSIX
 * locale, a Gregorian calendar and the default time zone. Each public function keeps its own
 * thread-local formatter, which makeFormatter builds once per thread. Parsing is strict and must
 * consume the whole text. When a formatter cannot be built, parsing gives nothing and display
 * gives empty text.
 */
#include "Model/Collection/CollectionDates.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace player::CollectionDates {

namespace {

icu::UnicodeString toUnicode(const QString& text)
{
    // The QString's UTF-16 code units and their count are handed to ICU as they are, with no
    // conversion between encodings.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// One formatter per thread and pattern: fixed POSIX locale and Gregorian
// calendar, so neither the user's settings nor another caller can change them.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), posix, status);
    if (U_FAILURE(status))
        return nullptr;
    status = U_ZERO_ERROR;
    // The calendar takes the default time zone as it is at this moment, so a formatter already
    // built on a thread keeps that zone.
    auto* calendar = new icu::GregorianCalendar(icu::TimeZone::createDefault(), posix, status);
    if (U_FAILURE(status)) {
        delete calendar;
        return nullptr;
    }
    // adoptCalendar takes ownership of the calendar, so it is not deleted here once attached.
    formatter->adoptCalendar(calendar);
    formatter->setLenient(false);
    return formatter;
}

} // namespace

std::optional<double> parseConditionDate(const QString& text)
{
    thread_local auto formatter = makeFormatter(u"yyyy-MM-dd H:m:s");
    if (!formatter)
        return std::nullopt;
    const icu::UnicodeString input = toUnicode(text);
    icu::ParsePosition position(0);
    const UDate parsed = formatter->parse(input, position);
    // A set error index means the parse failed. An end short of the input length means text
    // follows the seconds. Both cases reject the input.
    if (position.getErrorIndex() != -1 || position.getIndex() != input.length())
        return std::nullopt;
    // UDate counts milliseconds since the epoch, so dividing by 1000 gives Unix seconds, which may
    // have a fraction.
    return parsed / 1000.0;
}

QString displayText(double unixSeconds)
{
    thread_local auto formatter = makeFormatter(u"dd/MM/yyyy - HH:mm");
    if (!formatter)
        return {};
    icu::UnicodeString out;
    formatter->format(UDate(unixSeconds * 1000.0), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace player::CollectionDates
