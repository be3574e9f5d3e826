/*
 * Builds actions from binary records, script statements and URL-scheme links, and lets equal
 * decoded records share one object through a per-thread pool. A Pool::Scope makes a pool current
 * on its thread and puts back the one before it when it ends, so scopes nest. While a pool is
 * current, make() decodes into a temporary and share() hashes its kind and parameter into one of
 * 8192 slots. It returns the kept record on a match, or keeps the new one in that slot. Without a
 * current pool, each record gets its own object.
 */
#include "Model/Action/Action.h"

#include "Managers/SectionManager.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"
#include "Utils/ModelArena.h"

namespace player {

// fromArray joins with this, so {"set", "a", "b"} gives the parameter "a;PLOV_PARAM_SEPARATOR;b".
const QString Action::plovParamSeparator = QStringLiteral(";PLOV_PARAM_SEPARATOR;");

Action::Action(ActionType type, std::optional<QString> parameter)
    : actionType(type)
    , parameter(std::move(parameter))
{
}

namespace {
// Each thread has its own current pool; nullptr makes make() give every record its own object.
thread_local Action::Pool* currentPool = nullptr;
} // namespace

Action::Pool::Pool() = default;

Action::Pool::~Pool() = default;

Action::Pool::Scope::Scope(Pool& pool)
    : previous_(currentPool)
{
    // The previous pool saved above is restored by the destructor, so the scopes must end in
    // reverse order of creation, as stack objects do.
    currentPool = &pool;
}

Action::Pool::Scope::~Scope()
{
    currentPool = previous_;
}

Action::Pool* Action::Pool::current()
{
    return currentPool;
}

std::shared_ptr<Action> Action::Pool::share(Action&& read)
{
    // Views set the source of these on the record itself before dispatching it.
    if (read.actionType == ActionType::route || read.actionType == ActionType::share)
        return makeRecord<Action>(std::move(read));
    // The slot array is taken lazily, so a pool that only sees routes and shares allocates
    // nothing.
    if (slots_.empty())
        slots_.resize(slotCount);
    // The hash is seeded with the kind, so one text under two kinds usually lands in different
    // slots; with no parameter the hash is the raw kind, so back uses slot 3.
    const size_t hash = read.parameter ? qHash(*read.parameter, size_t(read.actionType)) : size_t(read.actionType);
    // The mask works because slotCount is a power of two; on a collision the newer record replaces
    // the slot, and earlier holders keep theirs.
    auto& slot = slots_[hash & (slotCount - 1)];
    // The optionals compare equal when both are empty; sourceView is not compared.
    if (slot && slot->actionType == read.actionType && slot->parameter == read.parameter)
        return slot;
    slot = makeRecord<Action>(std::move(read));
    return slot;
}

std::shared_ptr<Action> Action::make(BinaryReader& reader)
{
    if (Pool* pool = Pool::current()) {
        // decode's result is not checked here, and the record is returned or pooled either way.
        Action read;
        read.decode(reader);
        return pool->share(std::move(read));
    }
    auto action = makeRecord<Action>();
    action->decode(reader);
    return action;
}

std::shared_ptr<Action> Action::withParameter(const Action& action, const QString& newParam)
{
    auto result = std::make_shared<Action>(action.actionType, newParam);
    result->sourceView = action.sourceView;
    return result;
}

std::shared_ptr<Action> Action::fromArray(const QStringList& array)
{
    auto action = std::make_shared<Action>();
    if (array.isEmpty())
        return action;
    // An unknown first word gives noOperation but still sets the parameter; {"back"} gives the
    // parameter "" rather than none.
    action->actionType = ActionTypes::type(array.first()).value_or(ActionType::noOperation);
    action->parameter = array.mid(1).join(plovParamSeparator);
    return action;
}

std::shared_ptr<Action> Action::fromTypeString(const QString& typeString, const std::optional<QString>& parameter)
{
    auto action = std::make_shared<Action>();
    auto type = ActionTypes::type(typeString);
    // An unknown type string gives noOperation with no parameter.
    if (!type)
        return action;
    action->actionType = *type;
    if (*type == ActionType::section) {
        // A missing parameter looks up the empty name.
        auto section = SectionManager::sharedInstance().sectionByName(parameter.value_or(QString()));
        action->parameter = QString::number(section ? section->sectionId : -1);
    } else {
        action->parameter = parameter;
    }
    return action;
}

bool Action::decode(BinaryReader& reader)
{
    // Any byte without a kind maps to undefined, the same as 255 itself.
    ActionType type = ActionTypes::fromRawValue(reader.readUnsignedByte()).value_or(ActionType::undefined);
    // Neither an unknown byte nor 255 reads a parameter.
    if (type == ActionType::undefined) {
        actionType = ActionType::noOperation;
        // No more bytes of this record are read, and the parameter is left as it was.
        return true;
    }
    actionType = type;

    // A location use is posted once per record when the kind is myLocation or route, or when the
    // parameter contains the {location} placeholder.
    bool usesLocation = type == ActionType::myLocation || type == ActionType::route;
    if (ActionTypes::hasParameter(type)) {
        parameter = reader.readString();
        if (parameter && parameter->contains(QLatin1String("{location}")))
            usesLocation = true;
    }
    if (usesLocation)
        LocationUsage::post(QStringLiteral("action parameter"));
    return true;
}

std::shared_ptr<Action> Action::copy() const
{
    auto result = std::make_shared<Action>(actionType, parameter);
    result->sourceView = sourceView;
    return result;
}

} // namespace player
