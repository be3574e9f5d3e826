/*
 * Decodes a web section's address, archive name and three permission flags, and turns the stored
 * address into a strict `QUrl` on demand.
 */
#include "Model/Section/WebSection.h"

#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

namespace player {

bool WebSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    urlString = reader.readString();
    // An address that asks for the "{location}" placeholder reports location use under the name
    // "web section".
    if (urlString && urlString->contains(QLatin1String("{location}")))
        LocationUsage::post(QStringLiteral("web section"));
    resourceName = reader.readString();
    // For example, "@site" is kept as "site".
    if (resourceName && resourceName->startsWith(QLatin1Char('@')))
        resourceName = resourceName->mid(1);
    // Only the byte 1 turns a permission on. Any other byte, 2 included, leaves it off.
    allowZoom = reader.readByte() == 1;
    allowJavascript = reader.readByte() == 1;
    allowCookies = reader.readByte() == 1;
    return true;
}

std::optional<QUrl> WebSection::url() const
{
    if (!urlString)
        return std::nullopt;
    // Blanks and tabs only: a line break keeps the text from forming a URL.
    qsizetype start = 0;
    qsizetype end = urlString->size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(urlString->at(start)))
        ++start;
    while (end > start && blank(urlString->at(end - 1)))
        --end;
    const QString trimmed = urlString->mid(start, end - start);
    // A trimmed text that still holds a line break gives none rather than a URL.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r')))
        return std::nullopt;
    // Strict parsing makes `isValid` fail on text that tolerant parsing would repair.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace player
