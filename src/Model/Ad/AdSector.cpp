/*
 * Builds a weighted group of ad placements from a JSON object. It reads an integer share and a
 * codes array, where each entry gives a placement code, a format and a provider. Entries whose
 * format or provider is unknown are skipped.
 */
#include "Model/Ad/AdSector.h"

#include "Platform/Foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <limits>

namespace player {

AdSector::AdSector(const QJsonValue& sector)
{
    const QJsonObject object = sector.toObject();
    // A missing or non-integer share becomes 0 here, not the header's -1.
    const qint64 value = platform::Json::integer(object, QStringLiteral("share")).value_or(0);
    // Clamped into int, so 3000000000 becomes 2147483647.
    share = int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));

    const QJsonArray codes = platform::Json::array(object, QStringLiteral("codes")).value_or(QJsonArray());
    for (const QJsonValue& element : codes) {
        const QJsonObject code = element.toObject();
        const QString adId = platform::Json::string(code, QStringLiteral("code")).value_or(QString());
        const auto format =
            adEntityFormatFromRaw(platform::Json::string(code, QStringLiteral("format")).value_or(QString()).toLower());
        const auto provider = adEntityProviderFromRaw(
            platform::Json::string(code, QStringLiteral("provider")).value_or(QString()).toLower());
        if (!format || !provider)
            continue;
        // The provider "none" yields nullptr and is not kept.
        if (auto entity = AdEntity::make(*provider, adId, *format))
            entities.push_back(std::move(entity));
    }
}

bool AdSector::supports(AdEntityFormat format) const
{
    // False for a sector with no placements.
    for (const auto& entity : entities)
        if (entity->format == format)
            return true;
    return false;
}

void AdSector::startInitialize()
{
    for (const auto& entity : entities)
        entity->startInitialize();
}

} // namespace player
