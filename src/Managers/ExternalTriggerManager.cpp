#include "Managers/ExternalTriggerManager.h"

#include "Model/ExternalTriggers/BeaconExternalTrigger.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

#include <utility>

namespace player {

ExternalTriggerManager& ExternalTriggerManager::sharedInstance()
{
    static ExternalTriggerManager manager;
    return manager;
}

void ExternalTriggerManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    externalTriggers_.clear();
    scriptRunner_ = nullptr;
}

bool ExternalTriggerManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    bool toldUnknown = false;
    for (int i = 0; i < count; ++i) {
        const QString kind = reader.readString().value_or(QString());
        // A kind of no known name is read as its kind alone, like the known kinds without a trigger.
        const ExternalTriggerType type = externalTriggerType(kind).value_or(ExternalTriggerType::unknown);
        if (!externalTriggerType(kind) && !std::exchange(toldUnknown, true))
            LOG_WARNING(QStringLiteral("Skipped an external trigger of an unknown kind: \"%1\"").arg(kind));
        if (type != ExternalTriggerType::beacon) {
            LOG_INFO(QStringLiteral("Skipped an external trigger of kind %1").arg(kind));
            continue;
        }
        auto trigger = BeaconExternalTrigger::make(reader);
        const QString label = trigger->name.value_or(QStringLiteral("-"));
        if (trigger->refusal) {
            LOG_WARNING(QStringLiteral("Beacon trigger %1 refused: %2").arg(label, *trigger->refusal));
            continue;
        }
        std::lock_guard lock(mutex_);
        if (trigger->name && std::any_of(externalTriggers_.begin(), externalTriggers_.end(),
                                         [&](const auto& t) { return t->name == trigger->name; })) {
            LOG_WARNING(QStringLiteral("Beacon trigger %1 refused: another trigger has that name").arg(label));
            continue;
        }
        externalTriggers_.push_back(trigger);
    }
    return true;
}

std::shared_ptr<ExternalTrigger> ExternalTriggerManager::externalTrigger(const std::optional<QString>& name) const
{
    if (!name)
        return nullptr;
    std::lock_guard lock(mutex_);
    for (const auto& trigger : externalTriggers_)
        if (trigger->name && *trigger->name == *name)
            return trigger;
    return nullptr;
}

std::vector<std::shared_ptr<ExternalTrigger>> ExternalTriggerManager::externalTriggers() const
{
    std::lock_guard lock(mutex_);
    return externalTriggers_;
}

void ExternalTriggerManager::runScript(const std::optional<QString>& script) const
{
    if (!script)
        return;
    ScriptRunner runner;
    {
        std::lock_guard lock(mutex_);
        runner = scriptRunner_;
    }
    if (runner)
        runner(*script);
    else
        LOG_INFO(QStringLiteral("Trigger script ready, no script runner: ") + *script);
}

void ExternalTriggerManager::setScriptRunner(ScriptRunner runner)
{
    std::lock_guard lock(mutex_);
    scriptRunner_ = std::move(runner);
}

} // namespace player
