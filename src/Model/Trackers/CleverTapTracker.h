#pragma once

#include "Model/Trackers/Tracker.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace player {

// The tracker of the engagement and analytics service. It records nothing
// until an activation has given it a profile id.
class CleverTapTracker : public Tracker {
public:
    static std::shared_ptr<CleverTapTracker> sharedInstance();
    void resetForTesting();

    // Sets the service's credentials and pushes the user's profile. A second
    // call re-configures the same tracker.
    static void createInstance(const QString& accountID, const QString& token, bool autotracking);

    void track(const QString& type, const QString& value) override;
    void autoTrack(const QString& type, const QString& key, const QString& value) override;
    void setLocation(double latitude, double longitude);

    std::optional<QString> cleverTapId() const;
    void setCleverTapId(const std::optional<QString>& id);
    bool autotracking() const;
    void setAutotracking(bool autotracking);

private:
    CleverTapTracker() = default;

    mutable std::mutex mutex_;
    std::optional<QString> cleverTapId_;
    bool autotracking_ = false;
};

} // namespace player
