/*
 * Test doubles that stand in for action subscribers and for a tracker. They keep what the code
 * under test hands them, so tests can assert which action arrived, where, and in what order. The
 * role subclasses only add an interface to RecordingSubscriber, and makeAction builds the actions
 * fed to them.
 */
#pragma once

#include "Managers/ActionManager.h"
#include "Model/Action/Action.h"
#include "Model/Trackers/Tracker.h"
#include "Protocols/Actionable.h"
#include "Protocols/ActionableRoles.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// A subscriber that keeps what it was handed and writes its name to a shared
// journal, so tests can see who got an action and in which order.
class RecordingSubscriber : public player::Actionable {
public:
    explicit RecordingSubscriber(QString name = {}, QStringList* journal = nullptr)
        : name(std::move(name)), journal(journal)
    {
    }
    // Records the action, then journals the name, then runs onHandle, so a callback already finds
    // its own action in received and its name in the journal.
    void handle(const std::shared_ptr<player::Action>& action) override
    {
        received.push_back(action);
        if (journal)
            *journal << name;
        if (onHandle)
            onHandle(action);
    }

    QString name;
    // Not owned; when set, it must outlive the subscriber. Null means nothing is journalled.
    QStringList* journal;
    std::vector<std::shared_ptr<player::Action>> received;
    std::function<void(const std::shared_ptr<player::Action>&)> onHandle;
};

class DataViewSubscriber : public RecordingSubscriber, public player::DataViewActionable {
public:
    using RecordingSubscriber::RecordingSubscriber;
};

class SearchBoxSubscriber : public RecordingSubscriber, public player::SearchBoxActionable {
public:
    using RecordingSubscriber::RecordingSubscriber;
};

class TextFieldSubscriber : public RecordingSubscriber, public player::TextEntryActionable {
public:
    // This constructor leaves the base default-built, so the name stays empty and no journal is
    // kept; only received shows what arrived.
    TextFieldSubscriber(std::optional<QString> reference, std::optional<QString> text)
        : reference(std::move(reference)), text(std::move(text))
    {
    }
    std::optional<QString> entryReference() const override { return reference; }
    std::optional<QString> entryText() const override { return text; }

    std::optional<QString> reference;
    std::optional<QString> text;
};

// Keeps every event as "type|value" or "type|key|value".
class EventRecorder : public player::Tracker {
public:
    // For example, track("view", "home") keeps "view|home".
    void track(const QString& type, const QString& value) override { events << type + u'|' + value; }
    void autoTrack(const QString& type, const QString& key, const QString& value) override
    {
        events << type + u'|' + key + u'|' + value;
    }
    QStringList events;
};

inline std::shared_ptr<player::Action> makeAction(player::ActionType type, std::optional<QString> parameter = std::nullopt)
{
    return std::make_shared<player::Action>(type, std::move(parameter));
}

} // namespace testsupport
