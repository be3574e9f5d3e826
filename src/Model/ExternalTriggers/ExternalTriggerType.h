#pragma once

#include <QString>
#include <optional>

namespace player {

enum class ExternalTriggerType { beacon, nfc, push, unknown };

QString rawValue(ExternalTriggerType type);
// Exact, case-sensitive match of the raw value; any other text gives none.
std::optional<ExternalTriggerType> externalTriggerType(const QString& raw);

} // namespace player
