#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace player {

// The settings that come from the JSON configuration: the copy saved by the
// previous run, the copy in the bundle and the remote copy named by the app
// file's header, applied in that order. Each applied document is saved at once.
class Config {
public:
    Config() = delete;

    // Restores the saved settings. Main thread, before loading starts.
    static void load();
    // Saves the settings, except the analytics token, which lives only in memory.
    static void save();
    // Applies the bundle copy, then fetches and applies the remote copy (or its
    // fallback) on the main queue; returns once that has been applied. Blocks:
    // call it on the loader thread, never on the main thread.
    static void prepare();

    static bool preloadEnabled();
    static void setPreloadEnabled(bool enabled);
    static std::optional<QString> googleAnalyticsId();
    static void setGoogleAnalyticsId(const std::optional<QString>& id);
    static bool googleAnalyticsAutotracking();
    static void setGoogleAnalyticsAutotracking(bool autotracking);
    static bool hasAds();
    static void setHasAds(bool hasAds);
    // -1: no ad id.
    static int64_t idAd();
    static void setIdAd(int64_t idAd);
    static std::optional<QString> cleverTapAccountId();
    static void setCleverTapAccountId(const std::optional<QString>& id);
    static std::optional<QString> cleverTapAccountToken();
    static void setCleverTapAccountToken(const std::optional<QString>& token);
    static bool cleverTapAutotracking();
    static void setCleverTapAutotracking(bool autotracking);
    static int64_t idUser();
    static void setIdUser(int64_t idUser);
    // Seconds since 1970 from the configuration server's "Date" header; 0 when
    // unknown, -1 when the header could not be read.
    static double serverDateTime();
    static void setServerDateTime(double seconds);
    // Absent unless serverDateTime is positive.
    static std::optional<QDateTime> serverDate();

    // Time limit of each configuration request, in seconds.
    static double requestTimeout();
    static void setRequestTimeoutForTesting(std::optional<double> seconds);
    static void resetForTesting();
};

} // namespace player
