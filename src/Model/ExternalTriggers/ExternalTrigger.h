#pragma once

#include "Model/ExternalTriggers/ExternalTriggerType.h"
#include "Protocols/Decodable.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

namespace player {

// A named, app-wide source of events whose scripts run when the event happens.
class ExternalTrigger : public Decodable, public std::enable_shared_from_this<ExternalTrigger> {
public:
    ExternalTrigger() = default;
    explicit ExternalTrigger(ExternalTriggerType type) : type(type) {}

    // Reads the trigger's body; the trigger is returned whatever decode says.
    static std::shared_ptr<ExternalTrigger> make(BinaryReader& reader, ExternalTriggerType type);

    // Name, pair count, then key and value texts. A pair without a key is
    // dropped; a pair without a value removes its key. Always true.
    bool decode(BinaryReader& reader) override;

    virtual void enable() {}
    virtual void disable() {}

    ExternalTriggerType type = ExternalTriggerType::unknown;
    std::optional<QString> name;
    QMap<QString, QString> attributes;
};

} // namespace player
