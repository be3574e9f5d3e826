/*
 * Checks how AdSector turns JSON into ad placements. The share must be a JSON integer, and each
 * placement with a known format and provider becomes an entity of that network's class, in input
 * order, while the rest are dropped. Also pins the exact-spelling raw-value parsers and the
 * supports query. Finally checks that startInitialize clears loaded flags without producing banner
 * views.
 */
#include "Model/Ad/AdSector.h"

#include "Model/Ad/Entities/AdColonyAdEntity.h"
#include "Model/Ad/Entities/AdMobAdEntity.h"
#include "Model/Ad/Entities/FacebookAdEntity.h"
#include "Model/Ad/Entities/IadAdEntity.h"
#include "Model/Ad/Entities/StartAppAdEntity.h"
#include "Model/Ad/Entities/TappxAdEntity.h"
#include "Model/Ad/Entities/UnityAdEntity.h"
#include "Model/Ad/Entities/WebAdEntity.h"
#include "support/AdWriter.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <typeindex>

using namespace player;
using testsupport::adSectorJson;

namespace {

TEST(AdSectorTest, ShareIsReadAsAWholeNumber)
{
    // A share given as text, as a fraction, or a JSON value that is not an object all read as 0,
    // and none of them yields any entity.
    const std::pair<QJsonValue, int> cases[] = {
        {adSectorJson(std::nullopt, {}), 0},
        {adSectorJson(40, {}), 40},
        {QJsonObject{{"share", "40"}}, 0},
        {QJsonObject{{"share", 40.5}}, 0},
        {QJsonArray{1, 2}, 0},
    };
    for (const auto& [json, share] : cases) {
        AdSector sector(json);
        EXPECT_EQ(sector.share, share);
        EXPECT_TRUE(sector.entities.empty());
    }
}

TEST(AdSectorTest, PlacementsOfKnownProvidersAndFormatsAreBuiltInOrder)
{
    // Only three rows survive: provider none, an unknown provider, the popup format and a missing
    // format are all dropped, while the mixed-case "Banner", "AdMob" and "FACEBOOK" are accepted
    // here although the raw parsers below reject such spellings.
    AdSector sector(adSectorJson(10, {
        {"ca-1", "Banner", "AdMob"},
        {"skip-none", "banner", "none"},
        {"skip-other", "banner", "other"},
        {"skip-popup", "popup", "admob"},
        {"skip-missing", std::nullopt, "admob"},
        {"n-1", "video", "admobnative"},
        {std::nullopt, "interstitial", "FACEBOOK"},
    }));
    ASSERT_EQ(sector.entities.size(), 3u);
    const auto& first = sector.entities[0];
    EXPECT_TRUE(std::dynamic_pointer_cast<AdMobAdEntity>(first));
    EXPECT_EQ(first->format, AdEntityFormat::banner);
    // The AdMob entity built from "AdMob" still reports provider none.
    EXPECT_EQ(first->provider, AdEntityProvider::none);
    EXPECT_EQ(first->adId, QStringLiteral("ca-1"));
    EXPECT_FALSE(first->loaded);
    EXPECT_FALSE(first->adConsumed);
    EXPECT_TRUE(std::dynamic_pointer_cast<AdMobAdEntity>(sector.entities[1]));
    EXPECT_EQ(sector.entities[1]->format, AdEntityFormat::video);
    EXPECT_TRUE(std::dynamic_pointer_cast<FacebookAdEntity>(sector.entities[2]));
    // A missing id becomes an empty string rather than dropping the placement.
    EXPECT_EQ(sector.entities[2]->adId, QString());
}

TEST(AdSectorTest, EveryProviderHasItsNetworkClass)
{
    // admobnative maps to the same AdMob class as admob; typeid on the dereferenced entity
    // compares the dynamic class.
    const std::pair<const char*, std::type_index> cases[] = {
        {"iad", typeid(IadAdEntity)},           {"admob", typeid(AdMobAdEntity)},
        {"admobnative", typeid(AdMobAdEntity)}, {"web", typeid(WebAdEntity)},
        {"startapp", typeid(StartAppAdEntity)}, {"adcolony", typeid(AdColonyAdEntity)},
        {"facebook", typeid(FacebookAdEntity)}, {"tappx", typeid(TappxAdEntity)},
        {"unityads", typeid(UnityAdEntity)},
    };
    for (const auto& [provider, type] : cases) {
        AdSector sector(adSectorJson(1, {{"c", "slider", QString::fromLatin1(provider)}}));
        ASSERT_EQ(sector.entities.size(), 1u) << provider;
        const AdEntity& entity = *sector.entities[0];
        EXPECT_EQ(std::type_index(typeid(entity)), type) << provider;
        EXPECT_EQ(adEntityProviderFromRaw(QString::fromLatin1(provider)).has_value(), true);
    }
}

TEST(AdSectorTest, RawValuesMatchExactly)
{
    EXPECT_EQ(adEntityFormatFromRaw("banner"), AdEntityFormat::banner);
    EXPECT_EQ(adEntityFormatFromRaw("Banner"), std::nullopt);
    EXPECT_EQ(adEntityProviderFromRaw("none"), AdEntityProvider::none);
    EXPECT_EQ(adEntityProviderFromRaw("AdMob"), std::nullopt);
    for (auto f : {AdEntityFormat::banner, AdEntityFormat::interstitial, AdEntityFormat::video, AdEntityFormat::slider})
        EXPECT_EQ(adEntityFormatFromRaw(rawValue(f)), f);
}

TEST(AdSectorTest, SupportsAFormatWhenSomePlacementHasIt)
{
    // A sector supports a format only when at least one of its placements has it, so an empty
    // sector supports none.
    AdSector empty(adSectorJson(5, {}));
    AdSector video(adSectorJson(5, {{"v", "video", "unityads"}}));
    for (auto f : {AdEntityFormat::banner, AdEntityFormat::interstitial, AdEntityFormat::video, AdEntityFormat::slider}) {
        EXPECT_FALSE(empty.supports(f));
        EXPECT_EQ(video.supports(f), f == AdEntityFormat::video);
    }
}

TEST(AdSectorTest, PlacementsNeverLoadOrShowABanner)
{
    AdSector sector(adSectorJson(5, {{"a", "banner", "web"}, {"b", "banner", "tappx"}}));
    for (const auto& entity : sector.entities)
        entity->loaded = true;
    // startInitialize resets loaded, which was forced to true above, and bannerView returns null
    // for the web and tappx entities even with a null parent.
    sector.startInitialize();
    for (const auto& entity : sector.entities) {
        EXPECT_FALSE(entity->loaded);
        EXPECT_EQ(entity->bannerView(nullptr), nullptr);
    }
}

} // namespace
