#pragma once

#include "Model/ExternalTriggers/ExternalTrigger.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace player {

// The triggers of the app file, found by name by the enable- and
// disable-trigger actions.
class ExternalTriggerManager : public Decodable {
public:
    using ScriptRunner = std::function<void(const QString& script)>;

    static ExternalTriggerManager& sharedInstance();
    void resetForTesting();

    // The external-triggers block: a signed 16-bit count, then the records.
    // Beacon records are kept; "nfc", "push" and "unknown" records are their
    // kind text alone and are skipped. Any other kind can't be read past, so
    // the block fails.
    bool decode(BinaryReader& reader) override;

    // The trigger of that exact name; none for an absent name.
    std::shared_ptr<ExternalTrigger> externalTrigger(const std::optional<QString>& name) const;
    std::vector<std::shared_ptr<ExternalTrigger>> externalTriggers() const;

    // Runs a trigger's script; an absent script runs nothing. Main thread.
    void runScript(const std::optional<QString>& script) const;
    // Who runs scripts; until one is set, a script is only logged.
    void setScriptRunner(ScriptRunner runner);

private:
    ExternalTriggerManager() = default;

    // Written on the loader thread, read on the main thread.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ExternalTrigger>> externalTriggers_;
    ScriptRunner scriptRunner_;
};

} // namespace player
