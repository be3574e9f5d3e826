/*
 * Parses the date strings feeds carry into UTC QDateTime values, trying the RFC 3339 form first
 * and falling back to the RFC 822 form. Both readers walk a Scanner cursor over the trimmed text,
 * pulling fixed-width numbers, letter words and separators, and give up as soon as an expected
 * part is missing. Each reader turns its zone into seconds east of UTC, through numericOffset or
 * the named-zone table. It then hands every field to makeDate, which rejects impossible dates and
 * times and converts to UTC. Calls share nothing but the static lookup tables.
 */
#include "Utils/Feed/FeedDate.h"

#include <QList>
#include <QTimeZone>

namespace player {

namespace {

// A cursor over the text with the few reads both forms need.
class Scanner {
public:
    // Trimming here spares both readers from handling leading or trailing blanks. Only a view is
    // kept, so the text must outlive the scanner.
    explicit Scanner(QStringView text) : text_(text.trimmed()) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // Past the end this yields a null QChar, which is no digit, letter or tested separator, so the
    // reading loops stop without bounds checks of their own.
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    void skip(qsizetype n = 1) { pos_ += n; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    // Exactly `digits` digits when max is 0, else between digits and max.
    std::optional<int> number(int digits, int max = 0)
    {
        const qsizetype start = pos_;
        int value = 0;
        // Reads greedily up to max(digits, max) digits, so number(2) stops after two digits even
        // inside "2024", and number(1, 2) accepts both "5" and "05".
        while (!atEnd() && peek().isDigit() && pos_ - start < std::max(digits, max)) {
            value = value * 10 + peek().digitValue();
            ++pos_;
        }
        // On too few digits the cursor goes back to where it started, so a failed read consumes
        // nothing: number(4) on "24-03" reads two digits, finds 2 < 4 and returns nullopt at the
        // original position.
        if (pos_ - start < digits) {
            pos_ = start;
            return std::nullopt;
        }
        return value;
    }
    // When the cursor is not on a letter this returns an empty view and consumes nothing.
    QStringView word()
    {
        const qsizetype start = pos_;
        while (!atEnd() && peek().isLetter())
            ++pos_;
        return text_.mid(start, pos_ - start);
    }
    void skipSpaces()
    {
        // Commas count as blanks, so "Tue, 05" and "05 Mar, 2024" both pass.
        while (!atEnd() && (peek().isSpace() || peek() == u','))
            ++pos_;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// "+01:00", "+0100", "+01", "Z": seconds east of UTC.
std::optional<int> numericOffset(Scanner& s)
{
    if (s.take(u'Z') || s.take(u'z'))
        return 0;
    const QChar sign = s.peek();
    if (sign != u'+' && sign != u'-')
        return std::nullopt;
    s.skip();
    const auto hours = s.number(2);
    if (!hours)
        return std::nullopt;
    // The colon is optional and missing minutes count as 0, so "+01" and "+0100" read the same,
    // while "+0130" gives (1*60+30)*60 = 5400.
    s.take(u':');
    const int minutes = s.number(2).value_or(0);
    if (*hours > 23 || minutes > 59)
        return std::nullopt;
    const int seconds = (*hours * 60 + minutes) * 60;
    return sign == u'-' ? -seconds : seconds;
}

std::optional<QDateTime> makeDate(int year, int month, int day, int hour, int minute, int second, int msec, int offset)
{
    // QDate and QTime validity rejects values such as February 30 or hour 24. The fixed-offset
    // zone places the wall-clock time before the UTC conversion, so 09:30 at +3600 becomes 08:30
    // UTC.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

std::optional<QDateTime> rfc3339(QStringView text)
{
    Scanner s(text);
    // Exactly four year digits are required, so a two-digit year fails here and the text is left
    // to rfc822.
    const auto year = s.number(4);
    if (!year || !s.take(u'-'))
        return std::nullopt;
    const auto month = s.number(2);
    if (!month || !s.take(u'-'))
        return std::nullopt;
    const auto day = s.number(2);
    if (!day)
        return std::nullopt;
    // A bare date is taken as midnight UTC.
    if (s.atEnd())
        return makeDate(*year, *month, *day, 0, 0, 0, 0, 0);
    if (!s.take(u'T') && !s.take(u't') && !s.take(u' '))
        return std::nullopt;
    const auto hour = s.number(2);
    if (!hour || !s.take(u':'))
        return std::nullopt;
    const auto minute = s.number(2);
    if (!minute)
        return std::nullopt;
    int second = 0;
    int msec = 0;
    if (s.take(u':')) {
        const auto sec = s.number(2);
        if (!sec)
            return std::nullopt;
        second = *sec;
        if (s.take(u'.') || s.take(u',')) {
            // Only the first three digits of a fraction count; the rest are read and dropped.
            int scale = 100;
            bool any = false;
            while (!s.atEnd() && s.peek().isDigit()) {
                // The scale runs 100, 10, 1 and then stays 0, so ".5" gives 500 ms and ".123456"
                // gives 123 ms.
                msec += s.peek().digitValue() * scale;
                scale /= 10;
                any = true;
                s.skip();
            }
            if (!any)
                return std::nullopt;
        }
    }
    // A leap second reads as the last second of its minute.
    second = std::min(second, 59);
    int offset = 0;
    // An offset must end the text; with no offset at all the time is UTC.
    if (!s.atEnd()) {
        const auto o = numericOffset(s);
        if (!o || !s.atEnd())
            return std::nullopt;
        offset = *o;
    }
    return makeDate(*year, *month, *day, *hour, *minute, second, msec, offset);
}

int monthNumber(QStringView word)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    // Words shorter than three letters are rejected before first(3) is taken. Otherwise only the
    // first three letters are compared, without regard to case, so "Mar" and "MARCH" both give 3,
    // and 0 means no month was found.
    if (word.size() < 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (word.first(3).compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Named zones seen in feeds, in hours east of UTC.
std::optional<int> namedZoneHours(QStringView name)
{
    static const struct {
        const char* name;
        int hours;
    } zones[] = {
        {"UT", 0},    {"UTC", 0},   {"GMT", 0},   {"Z", 0},     {"WET", 0},   {"EST", -5},  {"EDT", -4},
        {"CST", -6},  {"CDT", -5},  {"MST", -7},  {"MDT", -6},  {"PST", -8},  {"PDT", -7},  {"AKST", -9},
        {"AKDT", -8}, {"HST", -10}, {"BST", 1},   {"WEST", 1},  {"CET", 1},   {"CEST", 2},  {"EET", 2},
        {"EEST", 3},  {"MSK", 3},   {"JST", 9},   {"AEST", 10}, {"AEDT", 11},
    };
    // The whole name must match, without regard to case; an unknown name yields nullopt.
    for (const auto& z : zones)
        if (name.compare(QLatin1String(z.name), Qt::CaseInsensitive) == 0)
            return z.hours;
    return std::nullopt;
}

std::optional<QDateTime> rfc822(QStringView text)
{
    Scanner s(text);
    // The weekday is redundant; a word before the day is skipped whatever it says.
    if (s.peek().isLetter())
        s.word();
    s.skipSpaces();
    const auto day = s.number(1, 2);
    if (!day)
        return std::nullopt;
    s.skipSpaces();
    // The optional hyphens here and after the month admit the "05-Mar-2024" form.
    s.take(u'-');
    const int month = monthNumber(s.word());
    if (month == 0)
        return std::nullopt;
    s.skipSpaces();
    s.take(u'-');
    const auto yearFrom = s;
    // For "05 Mar 24" the four-digit read fails and the two-digit read gives 24, which becomes
    // 2024, while 87 would become 1987.
    auto year = s.number(4);
    if (!year) {
        s = yearFrom;
        year = s.number(2);
        if (!year)
            return std::nullopt;
        // Two-digit years as RFC 2822 reads them.
        *year += *year < 50 ? 2000 : 1900;
    }
    s.skipSpaces();
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The time is optional: a date alone is midnight. The hour may have one or two digits.
    if (!s.atEnd() && s.peek().isDigit()) {
        const auto h = s.number(1, 2);
        if (!h || !s.take(u':'))
            return std::nullopt;
        const auto m = s.number(2);
        if (!m)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (s.take(u':')) {
            const auto sec = s.number(2);
            if (!sec)
                return std::nullopt;
            second = std::min(*sec, 59);
        }
    }
    s.skipSpaces();
    int offset = 0;
    if (!s.atEnd()) {
        if (s.peek().isLetter()) {
            const QStringView zone = s.word();
            // RFC 2822: a zone whose meaning is unknown is taken as UTC.
            offset = namedZoneHours(zone).value_or(0) * 3600;
            s.skipSpaces();
            // "GMT+02:00" names its offset after the zone.
            if (!s.atEnd()) {
                const auto o = numericOffset(s);
                if (!o)
                    return std::nullopt;
                offset += *o;
            }
        } else {
            const auto o = numericOffset(s);
            if (!o)
                return std::nullopt;
            offset = *o;
        }
        s.skipSpaces();
        // A trailing comment such as "(PST)".
        if (!s.atEnd() && s.peek() != u'(')
            return std::nullopt;
    }
    return makeDate(*year, month, *day, hour, minute, second, 0, offset);
}

} // namespace

std::optional<QDateTime> parseFeedDate(QStringView text)
{
    // rfc3339 fails at once on text that does not open with four digits and a hyphen, such as
    // "Tue, 05 Mar 2024", which then goes to rfc822.
    if (auto date = rfc3339(text))
        return date;
    return rfc822(text);
}

} // namespace player
