/*
 * Turns a beacon trigger's attributes into a region for the beacon manager. `make` decodes the
 * generic body, then `interpretAttributes` splits "ref" and picks up the scripts. `region` checks
 * those values each time it is called. `enable` and `disable` pass the trigger itself through
 * `shared_from_this`. That needs the trigger to be owned by a shared_ptr, as `make` ensures.
 */
#include "Model/ExternalTriggers/BeaconExternalTrigger.h"

#include "Managers/BeaconManager.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

#include <QRegularExpression>

#include <limits>

namespace player {

// Posted to the location usage record whenever a trigger with a "ref" is read.
const QString BeaconExternalTrigger::locationConsumer = QStringLiteral("Beacon external trigger");

namespace {

// An optional sign and decimal digits, nothing else; 0 for any other text or
// a part that is missing. Digits too many for 64 bits keep their sign at the
// largest magnitude, so that they stay outside any region.
qint64 regionNumber(const QStringList& parts, qsizetype index)
{
    // The pattern lets through only sign and digits, so `toLongLong` can fail only by overflow.
    // For example, "70000" returns 70000 and "12a" returns 0. "99999999999999999999" returns the
    // 64-bit maximum, and the same digits with a leading minus return the minimum.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (index >= parts.size() || !pattern.match(parts[index]).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = parts[index].toLongLong(&ok);
    if (ok)
        return value;
    return parts[index].startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// The 16-bit unsigned range a beacon's major and minor take.
bool fitsARegion(qint64 number)
{
    return number >= 0 && number <= 65535;
}

} // namespace

std::shared_ptr<BeaconExternalTrigger> BeaconExternalTrigger::make(BinaryReader& reader)
{
    auto trigger = std::make_shared<BeaconExternalTrigger>();
    trigger->decode(reader);
    trigger->interpretAttributes();
    return trigger;
}

// Without a "ref" nothing else is set and nothing is posted, so uuid and both scripts stay empty.
void BeaconExternalTrigger::interpretAttributes()
{
    auto ref = attributes.constFind(QStringLiteral("ref"));
    if (ref == attributes.constEnd())
        return;
    const QStringList parts = ref->split(QLatin1Char(';'));
    // Splitting always yields at least one part, so index 0 exists. A ref of "abc" gives uuid
    // "abc", with major and minor 0.
    uuid = parts[0];
    major = regionNumber(parts, 1);
    minor = regionNumber(parts, 2);
    onEnter = attributes.contains(QStringLiteral("onenter"))
        ? std::optional<QString>(attributes.value(QStringLiteral("onenter")))
        : std::nullopt;
    onExit = attributes.contains(QStringLiteral("onexit"))
        ? std::optional<QString>(attributes.value(QStringLiteral("onexit")))
        : std::nullopt;
    // Records the location use once per interpreted trigger.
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

// The region's identifier is the trigger's name, so a nameless trigger has no region.
std::optional<platform::BeaconRegion> BeaconExternalTrigger::region() const
{
    static const QRegularExpression standardForm(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = uuid.value_or(QString());
    // For example, major 70000 or minor -1 fails `fitsARegion`, and any UUID text not in the
    // 8-4-4-4-12 hex form fails the pattern.
    if (!name || !standardForm.match(text).hasMatch() || !fitsARegion(major) || !fitsARegion(minor))
        return std::nullopt;
    platform::BeaconRegion region;
    // Hex digits of either case pass the pattern above.
    region.proximityUUID = QUuid::fromString(text);
    region.major = quint16(major);
    region.minor = quint16(minor);
    region.identifier = *name;
    return region;
}

} // namespace player
