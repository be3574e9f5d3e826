#pragma once

#include "Model/Action/Action.h"
#include "Protocols/Actionable.h"
#include "Protocols/Decodable.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace player {

// The one action manager: the inline action records read from the file, the
// action-labels block, and the registry of screens and views that take
// actions of chosen kinds.
class ActionManager : public Decodable {
public:
    static ActionManager& sharedInstance();
    void resetForTesting();

    // The action-labels block. Always true.
    bool decode(BinaryReader& reader) override;

    // Registers the subscriber for each kind, once per kind, keeping the order
    // of subscription. The registry holds it strongly until it unsubscribes.
    void subscribe(const std::shared_ptr<Actionable>& subscriber, const std::vector<ActionType>& actionTypes);
    // Removes the subscriber from every kind; harmless when it is not registered.
    void unsubscribe(const Actionable* subscriber);
    void unsubscribe(const std::shared_ptr<Actionable>& subscriber) { unsubscribe(subscriber.get()); }
    // A snapshot of the subscribers of the kinds, concatenated in the order given.
    std::vector<std::shared_ptr<Actionable>> subscribers(const std::vector<ActionType>& actionTypes) const;

    // Reads one inline action record, keeps it and returns it.
    std::shared_ptr<Action> addAction(BinaryReader& reader);
    void addAction(const std::shared_ptr<Action>& action);

    // Carries out the assignment "target=value" of a set action: "{var.x}" or
    // "{cookie.x}" stores a script variable, "(field)" or "(collection.field)"
    // writes a field of a record. Anything else does nothing. Main thread.
    void set(const QString& parameter);

    std::vector<std::shared_ptr<Action>> actions() const;
    QStringList labels() const;
    std::optional<QString> overloadLabel() const;
    std::optional<QString> cancelLabel() const;

    // Completions of the camera, gallery and file pickers; main thread only.
    std::function<void(const QString&)> onCameraActionFinished;
    std::function<void(const QString&)> onGalleryActionFinished;
    std::function<void(const QString&)> onFileActionFinished;

private:
    ActionManager() = default;

    // Actions are added on the loader thread, subscriptions on the main thread.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Action>> actions_;
    QStringList labels_;
    std::optional<QString> overloadLabel_;
    std::optional<QString> cancelLabel_;
    std::unordered_map<ActionType, std::vector<std::shared_ptr<Actionable>>> subscribers_;
};

} // namespace player
