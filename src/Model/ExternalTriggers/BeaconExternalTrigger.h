#pragma once

#include "Model/ExternalTriggers/ExternalTrigger.h"
#include "Platform/Location/Beacon.h"

namespace player {

// A beacon region ("ref": UUID;major;minor) with a script for entering it
// ("onenter") and one for leaving it ("onexit").
class BeaconExternalTrigger : public ExternalTrigger {
public:
    static const QString locationConsumer; // "Beacon external trigger"

    BeaconExternalTrigger() : ExternalTrigger(ExternalTriggerType::beacon) {}

    // Reads the body and interprets the attributes.
    static std::shared_ptr<BeaconExternalTrigger> make(BinaryReader& reader);

    // Hand the trigger to the beacon monitor, which watches its region while enabled.
    void enable() override;
    void disable() override;

    // A new region on every read; none without a name, a UUID in the standard
    // 36-character form, or a major and minor that fit 16 bits.
    std::optional<platform::BeaconRegion> region() const;

    std::optional<QString> uuid;
    qint64 major = 0;
    qint64 minor = 0;
    std::optional<QString> onEnter;
    std::optional<QString> onExit;

private:
    void interpretAttributes();
};

} // namespace player
