#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace platform {
class View;
}

namespace player {

class SectionViewController;

enum class AdEntityFormat { banner, interstitial, video, slider };
enum class AdEntityProvider { iad, admob, web, admobnative, startapp, adcolony, facebook, tappx, unityads, none };

// Exact, case-sensitive matches of the raw values; none for any other text.
std::optional<AdEntityFormat> adEntityFormatFromRaw(const QString& raw);
std::optional<AdEntityProvider> adEntityProviderFromRaw(const QString& raw);
QString rawValue(AdEntityFormat format);
QString rawValue(AdEntityProvider provider);

// One placement: a placement code of one ad network in one format. The
// network is told by the subclass; no network is ever called, so nothing
// loads and no banner shows.
class AdEntity {
public:
    AdEntity(const QString& adId, AdEntityFormat format);
    virtual ~AdEntity() = default;

    // The network class for a provider; none for `none`.
    static std::shared_ptr<AdEntity> make(AdEntityProvider provider, const QString& adId, AdEntityFormat format);

    AdEntityFormat format;
    AdEntityProvider provider = AdEntityProvider::none;
    QString adId;
    bool loaded = false;
    bool adConsumed = false;

    virtual void startInitialize();
    virtual std::shared_ptr<platform::View> bannerView(const std::shared_ptr<platform::View>& inside);
    virtual void showInterstitial(const std::shared_ptr<SectionViewController>& viewController);
    virtual void showVideo(const std::shared_ptr<SectionViewController>& viewController);
};

} // namespace player
