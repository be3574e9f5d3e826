#pragma once

#include <QString>
#include <optional>

namespace player {

// Hook called after a successful load; there is no statistics service to register with.
class StatisticsManager {
public:
    static void registerAppForStatistics() {}
    // "statisticsRegistered_" and the app id; absent when the app has no id.
    static std::optional<QString> appRegistrationID();
};

} // namespace player
