/*
 * Connects the player's tracker interface to the engagement service client. `createInstance` sets
 * credentials and autotracking, then pushes a profile built from the instance and language
 * built-ins. Only once that push has stored the client's profile id do `track` and `autoTrack`
 * send events, since both return early without an id. The id and the autotracking flag live under
 * one mutex, so the accessors can be called from any thread.
 */
#include "Model/Trackers/CleverTapTracker.h"

#include "Managers/GlobalVariablesManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Services/EngagementClient.h"

namespace player {

namespace {

// A built-in's value for the profile. A built-in without a value reads as the
// not-found text, which must not become a profile value: every installation
// without one would share that profile.
std::optional<QString> builtIn(const QString& placeholder)
{
    // An empty value is refused the same way as the not-found text.
    auto value = GlobalVariablesManager::replaceGlobalVariables(placeholder, false);
    if (!value || value->isEmpty() || *value == GlobalVariablesManager::fdNotFoundVariableValue())
        return std::nullopt;
    return value;
}

} // namespace

std::shared_ptr<CleverTapTracker> CleverTapTracker::sharedInstance()
{
    // A function-local static is made once, even with concurrent first calls. It uses `new`
    // because the constructor is private.
    static const std::shared_ptr<CleverTapTracker> tracker(new CleverTapTracker);
    return tracker;
}

void CleverTapTracker::resetForTesting()
{
    // Clearing the id makes every later `track` and `autoTrack` record nothing until the next
    // activation.
    std::lock_guard lock(mutex_);
    cleverTapId_.reset();
    autotracking_ = false;
}

void CleverTapTracker::createInstance(const QString& accountID, const QString& token, bool autotracking)
{
    auto& client = platform::EngagementClient::shared();
    client.setCredentials(accountID, token);
    client.enablePersonalization();
    auto tracker = sharedInstance();
    // Autotracking is set before the built-ins are checked, so it changes even when the profile is
    // not pushed.
    tracker->setAutotracking(autotracking);

    const auto instance = builtIn(QStringLiteral("{instance}"));
    // On an early return no id is set. A tracker activated before keeps its earlier id.
    if (!instance)
        return;
    const auto language = builtIn(QStringLiteral("{language}"));
    if (!language)
        return;
    // For example, an instance "abc" gives the InstanceID "fdl_abc".
    client.pushProfile({{QStringLiteral("InstanceID"), QStringLiteral("fdl_") + *instance},
                        {QStringLiteral("Language"), *language}});
    // The client's profile id becomes the gate that `track` and `autoTrack` check.
    tracker->setCleverTapId(client.profileId());
    LOG_INFO(QStringLiteral("CleverTap activated."));
}

void CleverTapTracker::track(const QString& type, const QString& value)
{
    if (!cleverTapId())
        return;
    platform::EngagementClient::shared().recordEvent(type, {{QStringLiteral("Value"), value}});
}

void CleverTapTracker::autoTrack(const QString& type, const QString& key, const QString& value)
{
    if (!autotracking() || !cleverTapId())
        return;
    platform::EngagementClient::shared().recordEvent(type, {{key, value}});
}

void CleverTapTracker::setLocation(double latitude, double longitude)
{
    // The location goes to the client whether or not a profile id has been set.
    platform::EngagementClient::shared().setLocation(latitude, longitude);
}

std::optional<QString> CleverTapTracker::cleverTapId() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return cleverTapId_;
}

void CleverTapTracker::setCleverTapId(const std::optional<QString>& id)
{
    std::lock_guard lock(mutex_);
    cleverTapId_ = id;
}

bool CleverTapTracker::autotracking() const
{
    std::lock_guard lock(mutex_);
    return autotracking_;
}

void CleverTapTracker::setAutotracking(bool autotracking)
{
    std::lock_guard lock(mutex_);
    autotracking_ = autotracking;
}

} // namespace player
