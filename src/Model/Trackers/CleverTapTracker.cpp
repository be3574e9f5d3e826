#include "Model/Trackers/CleverTapTracker.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/EngagementClient.h"

#include <QLocale>

namespace player {

namespace {

// The two built-in values the profile needs: the installation's device id and
// the locale as region and language codes ("ES-es").
std::optional<QString> instanceId()
{
    auto id = platform::UserDefaults::standard().string(Constants::UserDefaults::uniqueDeviceID);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> languageCode()
{
    const QLocale locale;
    const QString region = QLocale::territoryToCode(locale.territory());
    const QString language = QLocale::languageToCode(locale.language());
    if (region.isEmpty() || language.isEmpty() || locale.language() == QLocale::C)
        return std::nullopt;
    return region + QLatin1Char('-') + language;
}

} // namespace

std::shared_ptr<CleverTapTracker> CleverTapTracker::sharedInstance()
{
    static const std::shared_ptr<CleverTapTracker> tracker(new CleverTapTracker);
    return tracker;
}

void CleverTapTracker::resetForTesting()
{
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
    tracker->setAutotracking(autotracking);

    const auto instance = instanceId();
    if (!instance)
        return;
    const auto language = languageCode();
    if (!language)
        return;
    client.pushProfile({{QStringLiteral("InstanceID"), QStringLiteral("fdl_") + *instance},
                        {QStringLiteral("Language"), *language}});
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
    platform::EngagementClient::shared().setLocation(latitude, longitude);
}

std::optional<QString> CleverTapTracker::cleverTapId() const
{
    std::lock_guard lock(mutex_);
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
