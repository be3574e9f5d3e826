#include "Platform/Foundation/Locale.h"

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
} // namespace

Locale::Locale(const QString& identifier) : identifier_(identifier) {}

Locale Locale::current()
{
    {
        std::lock_guard lock(overrideMutex);
        if (overrideIdentifier())
            return Locale(*overrideIdentifier());
    }
    return Locale(QString::fromLatin1(icu::Locale::getDefault().getName()));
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
