#pragma once

#include "Model/Action/ActionType.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class View;
}

namespace player {

// What the app does when something is touched, a timer fires or a script runs.
class Action : public Decodable {
public:
    // Joins the arguments of a script statement into one parameter.
    static const QString plovParamSeparator;

    Action() = default;
    Action(ActionType type, std::optional<QString> parameter);

    // Reads one action record; the action is returned whatever decode says.
    static std::shared_ptr<Action> make(BinaryReader& reader);
    // The kind and source view of `action`, with `newParam` as parameter.
    static std::shared_ptr<Action> withParameter(const Action& action, const QString& newParam);
    // From a script statement: the first word names the kind, the rest is the parameter.
    static std::shared_ptr<Action> fromArray(const QStringList& array);
    // From a link of the app's URL scheme: a script name and its parameter. A
    // section is named by its name and carried by its id ("-1" when unknown).
    static std::shared_ptr<Action> fromTypeString(const QString& typeString, const std::optional<QString>& parameter);

    bool decode(BinaryReader& reader) override;
    // Same kind, parameter and source view.
    std::shared_ptr<Action> copy() const;

    ActionType actionType = ActionType::noOperation;
    std::optional<QString> parameter;
    // The view that fired the action; weak, since views own the elements that own actions.
    std::weak_ptr<platform::View> sourceView;

    class Pool;
};

// While one is current on a thread, make() gives the same record for equal
// action records read there: a file names the same few targets from thousands
// of elements, and nothing changes a decoded action in place but the source
// view of routes and shares, which are never shared. Only records read lately
// are found, so that the pool stays small whatever the file's size.
class Action::Pool {
public:
    Pool();
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    class Scope {
    public:
        explicit Scope(Pool& pool);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Pool* previous_;
    };

    static Pool* current();
    // A kept record equal to `read`, or a new one made from it and kept.
    std::shared_ptr<Action> share(Action&& read);

private:
    // Room for the distinct actions of a large app, a few thousand section
    // targets; taken on first use, so that loading a small app does not pay.
    static constexpr size_t slotCount = 8192;
    std::vector<std::shared_ptr<Action>> slots_;
};

} // namespace player
