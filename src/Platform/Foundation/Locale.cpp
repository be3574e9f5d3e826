#include "Platform/Foundation/Locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

namespace platform {

namespace {
std::mutex overrideMutex;
std::optional<QString>& overrideIdentifier()
{
    static std::optional<QString> identifier;
    return identifier;
}

std::optional<QString> nonEmpty(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    return QString::fromLatin1(text);
}
// The user's locale as the process's environment gives it, the way ICU reads
// it at start. ICU's own default can't be used: the web engine's library sets
// it to its interface language ("en") when it starts.
QString systemIdentifier()
{
    auto isPosix = [](const char* name) { return !name || !*name || !std::strcmp(name, "C") || !std::strcmp(name, "POSIX"); };
    QByteArray name = std::setlocale(LC_MESSAGES, nullptr);
    // "fr_FR.UTF-8@euro" names "fr_FR".
    const auto base = [](const QByteArray& n) {
        qsizetype end = n.size();
        for (char c : {'.', '@'})
            if (const qsizetype at = n.indexOf(c); at >= 0)
                end = std::min(end, at);
        return n.left(end);
    };
    if (isPosix(base(name).constData()))
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(variable); value && *value) {
                name = value;
                break;
            }
    name = base(name);
    if (isPosix(name.constData()))
        name = "en_US_POSIX";
    return QString::fromLatin1(icu::Locale::createCanonical(name.constData()).getName());
}
} // namespace

Locale::Locale(const QString& identifier) : identifier_(identifier) {}

Locale Locale::current()
{
    {
        std::lock_guard lock(overrideMutex);
        if (overrideIdentifier())
            return Locale(*overrideIdentifier());
    }
    // The environment is read once: the process's locale doesn't change while it runs.
    static const QString system = systemIdentifier();
    return Locale(system);
}

void Locale::setCurrentForTesting(const std::optional<QString>& identifier)
{
    std::lock_guard lock(overrideMutex);
    overrideIdentifier() = identifier;
}

std::optional<QString> Locale::languageCode() const
{
    return nonEmpty(icu::Locale::createCanonical(identifier_.toLatin1().constData()).getLanguage());
}

std::optional<QString> Locale::regionCode() const
{
    return nonEmpty(icu::Locale::createCanonical(identifier_.toLatin1().constData()).getCountry());
}

QString Locale::decimalSeparator() const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale::createCanonical(identifier_.toLatin1().constData()), status);
    if (U_FAILURE(status))
        return QStringLiteral(".");
    const icu::UnicodeString& s = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

} // namespace platform
