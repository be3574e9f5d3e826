/*
 * Converts ad formats and providers to and from their raw text through small lookup tables, and
 * picks the network subclass for a provider. The base class's virtual methods do nothing beyond
 * clearing loaded. bannerView returns no view, and the show methods return at once.
 */
#include "Model/Ad/AdEntity.h"

#include "Model/Ad/Entities/AdColonyAdEntity.h"
#include "Model/Ad/Entities/AdMobAdEntity.h"
#include "Model/Ad/Entities/FacebookAdEntity.h"
#include "Model/Ad/Entities/IadAdEntity.h"
#include "Model/Ad/Entities/StartAppAdEntity.h"
#include "Model/Ad/Entities/TappxAdEntity.h"
#include "Model/Ad/Entities/UnityAdEntity.h"
#include "Model/Ad/Entities/WebAdEntity.h"

#include <array>
#include <utility>

namespace player {

namespace {

const std::array<std::pair<AdEntityFormat, const char*>, 4> formats{{
    {AdEntityFormat::banner, "banner"},
    {AdEntityFormat::interstitial, "interstitial"},
    {AdEntityFormat::video, "video"},
    {AdEntityFormat::slider, "slider"},
}};

const std::array<std::pair<AdEntityProvider, const char*>, 10> providers{{
    {AdEntityProvider::iad, "iad"},
    {AdEntityProvider::admob, "admob"},
    {AdEntityProvider::web, "web"},
    {AdEntityProvider::admobnative, "admobnative"},
    {AdEntityProvider::startapp, "startapp"},
    {AdEntityProvider::adcolony, "adcolony"},
    {AdEntityProvider::facebook, "facebook"},
    {AdEntityProvider::tappx, "tappx"},
    {AdEntityProvider::unityads, "unityads"},
    {AdEntityProvider::none, "none"},
}};

template <typename E, size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    // First exact, case-sensitive match wins; callers lowercase the text first when they need to.
    for (const auto& [value, text] : table)
        if (raw == QLatin1String(text))
            return value;
    return std::nullopt;
}

template <typename E, size_t N>
QString toRaw(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [v, text] : table)
        if (v == value)
            return QString::fromLatin1(text);
    // Empty text for a value missing from the table.
    return {};
}

} // namespace

std::optional<AdEntityFormat> adEntityFormatFromRaw(const QString& raw) { return fromRaw(formats, raw); }
std::optional<AdEntityProvider> adEntityProviderFromRaw(const QString& raw) { return fromRaw(providers, raw); }
QString rawValue(AdEntityFormat format) { return toRaw(formats, format); }
QString rawValue(AdEntityProvider provider) { return toRaw(providers, provider); }

AdEntity::AdEntity(const QString& adId, AdEntityFormat format) : format(format), adId(adId) {}

std::shared_ptr<AdEntity> AdEntity::make(AdEntityProvider provider, const QString& adId, AdEntityFormat format)
{
    switch (provider) {
    case AdEntityProvider::iad:
        return std::make_shared<IadAdEntity>(adId, format);
    case AdEntityProvider::admob:
    // Native and plain admob placements use the same class.
    case AdEntityProvider::admobnative:
        return std::make_shared<AdMobAdEntity>(adId, format);
    case AdEntityProvider::web:
        return std::make_shared<WebAdEntity>(adId, format);
    case AdEntityProvider::startapp:
        return std::make_shared<StartAppAdEntity>(adId, format);
    case AdEntityProvider::adcolony:
        return std::make_shared<AdColonyAdEntity>(adId, format);
    case AdEntityProvider::facebook:
        return std::make_shared<FacebookAdEntity>(adId, format);
    case AdEntityProvider::tappx:
        return std::make_shared<TappxAdEntity>(adId, format);
    case AdEntityProvider::unityads:
        return std::make_shared<UnityAdEntity>(adId, format);
    // None yields nullptr, which AdSector drops.
    case AdEntityProvider::none:
        break;
    }
    return nullptr;
}

// Clearing loaded starts every placement unloaded before any network work.
void AdEntity::startInitialize() { loaded = false; }

std::shared_ptr<platform::View> AdEntity::bannerView(const std::shared_ptr<platform::View>&) { return nullptr; }

void AdEntity::showInterstitial(const std::shared_ptr<SectionViewController>&) {}

void AdEntity::showVideo(const std::shared_ptr<SectionViewController>&) {}

} // namespace player
