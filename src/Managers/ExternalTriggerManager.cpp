/*
 * Keeps the app-wide list of beacon triggers read from the external-triggers block, plus the
 * callback that runs trigger scripts. decode adds to the list while externalTrigger,
 * externalTriggers and runScript read it, so every access to the list and to the runner takes the
 * one mutex. Lookups compare exact names. A trigger without a name is kept but can't be found by
 * name.
 */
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
    // The count is used as read. A negative count makes the loop run zero times, so nothing is
    // read past it.
    const int count = reader.readShort();
    for (int i = 0; i < count; ++i) {
        const QString kind = reader.readString().value_or(QString());
        // Every other kind, known or not, is read as its kind alone and makes no trigger.
        if (externalTriggerType(kind) != ExternalTriggerType::beacon)
            continue;
        // make consumes the beacon record before the duplicate check, so a refused trigger still
        // leaves the reader at the start of the next record.
        auto trigger = BeaconExternalTrigger::make(reader);
        const QString label = trigger->name.value_or(QStringLiteral("-"));
        std::lock_guard lock(mutex_);
        // Only named triggers are checked. Two unnamed beacons are both kept, and of two triggers
        // with the same name the first one read wins.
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
        // The runner is copied under the lock and called after the lock is released. A script that
        // calls setScriptRunner or the lookups therefore doesn't block on the non-recursive mutex.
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
