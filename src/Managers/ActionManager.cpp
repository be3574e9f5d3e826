/*
 * The action manager is a single instance, and one mutex guards its action store, labels and
 * subscriber registry. decode reads the labels block. Actions are added straight into the store
 * under the lock, or collected in the innermost Batch of the calling thread. Batches nest through
 * a thread-local chain; when a batch ends, it hands its actions to the batch outside it, or to the
 * store in one locked step. The store keeps each distinct action once and records the order as
 * positions.
 */
#include "Managers/ActionManager.h"

#include "Model/Action/SectionActions.h"
#include "Utils/BinaryReader.h"

#include <algorithm>

namespace player {

ActionManager& ActionManager::sharedInstance()
{
    static ActionManager instance;
    return instance;
}

void ActionManager::resetForTesting()
{
    // Subscribers are moved out so that their references are dropped only after the lock is
    // released, as in unsubscribe.
    std::vector<std::shared_ptr<Actionable>> released;
    {
        std::lock_guard lock(mutex_);
        for (auto& [type, list] : subscribers_)
            released.insert(released.end(), list.begin(), list.end());
        subscribers_.clear();
        actions_.clear();
        distinctActions_.clear();
        distinctPositions_.clear();
        labels_.clear();
        overloadLabel_.reset();
        cancelLabel_.reset();
    }
    // The callbacks and shading defaults are reset outside the lock. -1 is the shading value that
    // is set when no block has been read.
    onCameraActionFinished = nullptr;
    onGalleryActionFinished = nullptr;
    onFileActionFinished = nullptr;
    SectionActions::setDefaultShading(-1);
    SectionActions::setDefaultFontShading(-1);
}

bool ActionManager::decode(BinaryReader& reader)
{
    const int count = reader.readByte();
    // A count of zero or below reads nothing more, and the labels and trailer already kept stay as
    // they are.
    if (count <= 0)
        return true;
    // The two shading bytes take effect at once, before any label is read; the byte after them is
    // skipped.
    SectionActions::setDefaultShading(reader.readByte());
    SectionActions::setDefaultFontShading(reader.readByte());
    reader.readUnsignedByte();

    QStringList labels;
    for (int i = 0; i < count; ++i)
        if (auto label = reader.readString())
            labels << *label;

    bool hasTrailer = false;
    std::optional<QString> overload;
    std::optional<QString> cancel;
    // The trailer is there only when the next byte, its length byte, tests positive.
    if (reader.peekChar() > 0) {
        hasTrailer = true;
        overload = reader.readString();
        int cancelIndex = reader.readUnsignedByte();
        // An index out of range falls back to the first label: with 3 labels, an index of 7
        // becomes 0.
        if (cancelIndex >= labels.size())
            cancelIndex = 0;
        // With no label read there is nothing to point at.
        if (cancelIndex < labels.size())
            cancel = labels.at(cancelIndex);
        // The trailer's last byte is read and ignored.
        reader.readByte();
    }

    std::lock_guard lock(mutex_);
    // Labels are appended, so two blocks add up. The overload and cancel labels are replaced only
    // when this block had a trailer, and may then become absent.
    labels_ << labels;
    if (hasTrailer) {
        overloadLabel_ = overload;
        cancelLabel_ = cancel;
    }
    return true;
}

void ActionManager::subscribe(const std::shared_ptr<Actionable>& subscriber, const std::vector<ActionType>& actionTypes)
{
    if (!subscriber)
        return;
    std::lock_guard lock(mutex_);
    for (ActionType type : actionTypes) {
        auto& list = subscribers_[type];
        // Identity is the object's address, so subscribing twice to a kind keeps one entry.
        if (std::none_of(list.begin(), list.end(), [&](const auto& s) { return s.get() == subscriber.get(); }))
            list.push_back(subscriber);
    }
}

void ActionManager::unsubscribe(const Actionable* subscriber)
{
    // Released after the lock: dropping the last reference may run a
    // destructor that unsubscribes again.
    std::vector<std::shared_ptr<Actionable>> released;
    {
        std::lock_guard lock(mutex_);
        for (auto& [type, list] : subscribers_) {
            // subscribe keeps at most one entry per kind, so removing the first match removes it
            // from that kind.
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == subscriber; });
            if (it != list.end()) {
                released.push_back(std::move(*it));
                list.erase(it);
            }
        }
    }
}

std::vector<std::shared_ptr<Actionable>> ActionManager::subscribers(const std::vector<ActionType>& actionTypes) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Actionable>> result;
    for (ActionType type : actionTypes) {
        auto it = subscribers_.find(type);
        if (it != subscribers_.end())
            result.insert(result.end(), it->second.begin(), it->second.end());
    }
    return result;
}

std::shared_ptr<Action> ActionManager::addAction(BinaryReader& reader)
{
    auto action = Action::make(reader);
    addAction(action);
    return action;
}

namespace {
// Each thread has its own chain of batches; this points at the innermost one.
thread_local ActionManager::Batch* currentBatch = nullptr;
} // namespace

ActionManager::Batch::Batch(Mode mode)
    : previous_(currentBatch)
    , mode_(mode)
{
    // Batches must end in the reverse order of creation, as scopes do, so that this link restores
    // the chain correctly.
    currentBatch = this;
}

ActionManager::Batch::~Batch()
{
    // The chain is restored first, so a batch that hands off no longer catches actions.
    currentBatch = previous_;
    if (pending_.empty())
        return;
    if (previous_) {
        // A nested batch passes its actions outward in order, and the outer batch decides whether
        // to keep or drop them.
        previous_->pending_.insert(previous_->pending_.end(), std::make_move_iterator(pending_.begin()),
                                   std::make_move_iterator(pending_.end()));
        return;
    }
    auto& manager = ActionManager::sharedInstance();
    // One lock for the whole batch, instead of one per action.
    std::lock_guard lock(manager.mutex_);
    for (const auto& action : pending_)
        manager.keepAction(action);
}

void ActionManager::addAction(const std::shared_ptr<Action>& action)
{
    if (currentBatch) {
        // In a discarding batch the action is dropped, and in either mode the store is not
        // touched.
        if (currentBatch->mode_ == Batch::Mode::keep)
            currentBatch->pending_.push_back(action);
        return;
    }
    std::lock_guard lock(mutex_);
    keepAction(action);
}

void ActionManager::keepAction(const std::shared_ptr<Action>& action)
{
    // The caller holds mutex_. A new address gets the next position: adding A, B, A keeps [A, B]
    // and records [0, 1, 0]. distinctActions_ holds each action, so its address cannot be reused
    // for another action while it is a key.
    const auto [found, added] = distinctPositions_.try_emplace(action.get(), uint32_t(distinctActions_.size()));
    if (added)
        distinctActions_.push_back(action);
    actions_.push_back(found->second);
}

std::vector<std::shared_ptr<Action>> ActionManager::actions() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Action>> all;
    all.reserve(actions_.size());
    // Every entry becomes one shared pointer, so a repeated action appears once for each time it
    // was added.
    for (const uint32_t position : actions_)
        all.push_back(distinctActions_[position]);
    return all;
}

QStringList ActionManager::labels() const
{
    std::lock_guard lock(mutex_);
    return labels_;
}

std::optional<QString> ActionManager::overloadLabel() const
{
    std::lock_guard lock(mutex_);
    return overloadLabel_;
}

std::optional<QString> ActionManager::cancelLabel() const
{
    std::lock_guard lock(mutex_);
    return cancelLabel_;
}

} // namespace player
