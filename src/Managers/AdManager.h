#pragma once

#include "Model/Ad/AdSector.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace player {

// The advertising settings: the advertising block of the app file and the
// sectors a placement would be chosen from. No ad network is called.
class AdManager : public Decodable {
public:
    static AdManager& sharedInstance();
    // A fresh manager: the ad switch read from the configuration again.
    void resetForTesting();

    // The advertising block: ad server and ad id. Always true.
    bool decode(BinaryReader& reader) override;
    void startInitialize();

    // A sector supporting the format, chosen with chances in proportion to
    // the shares; none when no sector with a positive share supports it.
    std::shared_ptr<AdSector> adSector(AdEntityFormat format) const;
    // The same choice, with `uniformBelow(total)` giving a whole number in [0, total).
    static std::shared_ptr<AdSector> chooseSector(const std::vector<std::shared_ptr<AdSector>>& sectors,
                                                  AdEntityFormat format,
                                                  const std::function<quint64(quint64)>& uniformBelow);

    // After `interstitialInterval` seconds the interstitial may show again.
    void setupInterstitialInterval();

    bool hasAds() const;
    std::optional<QString> adServer() const;
    std::optional<QString> adId() const;
    // Absent when there is no ad server or it is no URL.
    std::optional<QUrl> adServerURL() const;
    bool bannerDisabled() const { return false; }
    std::optional<QString> sliderAdViewStyle() const { return std::nullopt; }
    double interstitialInterval() const;
    void setInterstitialInterval(double seconds);
    bool interstitialAlreadyShow() const { return interstitialAlreadyShow_.load(); }

private:
    AdManager();

    mutable std::mutex mutex_;
    bool hasAds_ = false;
    std::optional<QString> adServer_;
    std::optional<QString> adId_;
    double interstitialInterval_ = 0;
    std::atomic<bool> interstitialAlreadyShow_{false};
    std::vector<std::shared_ptr<AdSector>> adSectors_;
};

} // namespace player
