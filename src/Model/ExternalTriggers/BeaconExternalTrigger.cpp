#include "Model/ExternalTriggers/BeaconExternalTrigger.h"

#include "Managers/BeaconManager.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

#include <QRegularExpression>

namespace player {

const QString BeaconExternalTrigger::locationConsumer = QStringLiteral("Beacon external trigger");

namespace {

// An optional sign and decimal digits, nothing else; 0 for any other text.
// Digits too many for 64 bits give none, so that they count as out of range.
std::optional<qint64> regionNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return 0;
    bool ok = false;
    qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::shared_ptr<BeaconExternalTrigger> BeaconExternalTrigger::make(BinaryReader& reader)
{
    auto trigger = std::make_shared<BeaconExternalTrigger>();
    trigger->decode(reader);
    trigger->interpretAttributes();
    return trigger;
}

void BeaconExternalTrigger::interpretAttributes()
{
    auto ref = attributes.constFind(QStringLiteral("ref"));
    if (ref == attributes.constEnd())
        return;
    const QStringList parts = ref->split(QLatin1Char(';'));
    if (parts.size() < 3) {
        refusal = QStringLiteral("its ref has fewer than three parts");
        return;
    }
    std::optional<qint64> majorValue = regionNumber(parts[1]);
    std::optional<qint64> minorValue = regionNumber(parts[2]);
    auto inRange = [](const std::optional<qint64>& v) { return v && *v >= 0 && *v <= 65535; };
    if (!inRange(majorValue) || !inRange(minorValue)) {
        refusal = QStringLiteral("its major or minor number is outside 0 to 65535");
        return;
    }
    uuid = parts[0];
    major = *majorValue;
    minor = *minorValue;
    onEnter = attributes.contains(QStringLiteral("onenter"))
        ? std::optional<QString>(attributes.value(QStringLiteral("onenter")))
        : std::nullopt;
    onExit = attributes.contains(QStringLiteral("onexit"))
        ? std::optional<QString>(attributes.value(QStringLiteral("onexit")))
        : std::nullopt;
    LocationUsage::post(locationConsumer);
}

void BeaconExternalTrigger::enable()
{
    BeaconManager::sharedInstance().enable(std::static_pointer_cast<BeaconExternalTrigger>(shared_from_this()));
}

void BeaconExternalTrigger::disable()
{
    BeaconManager::sharedInstance().disable(std::static_pointer_cast<BeaconExternalTrigger>(shared_from_this()));
}

std::optional<platform::BeaconRegion> BeaconExternalTrigger::region() const
{
    static const QRegularExpression standardForm(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = uuid.value_or(QString());
    if (!name || !standardForm.match(text).hasMatch())
        return std::nullopt;
    platform::BeaconRegion region;
    region.proximityUUID = QUuid::fromString(text);
    region.major = quint16(major);
    region.minor = quint16(minor);
    region.identifier = *name;
    return region;
}

} // namespace player
