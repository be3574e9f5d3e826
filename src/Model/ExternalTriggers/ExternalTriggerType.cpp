/*
 * Converts trigger kinds to their lower-case names and back.
 */
#include "Model/ExternalTriggers/ExternalTriggerType.h"

namespace player {

QString rawValue(ExternalTriggerType type)
{
    switch (type) {
    case ExternalTriggerType::beacon:
        return QStringLiteral("beacon");
    case ExternalTriggerType::nfc:
        return QStringLiteral("nfc");
    case ExternalTriggerType::push:
        return QStringLiteral("push");
    // Falls through to the shared "unknown" return below.
    case ExternalTriggerType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Because unknown is in the list, the text "unknown" maps back to it. "Beacon" or "" give none.
std::optional<ExternalTriggerType> externalTriggerType(const QString& raw)
{
    for (auto type : {ExternalTriggerType::beacon, ExternalTriggerType::nfc, ExternalTriggerType::push,
                      ExternalTriggerType::unknown})
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

} // namespace player
