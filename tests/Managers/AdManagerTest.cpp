/*
 * Tests AdManager. It covers decoding of its block of two optional texts, the ad switch taken from
 * Config, weighted choice of an ad sector by format, and the interstitial timer. TearDown turns
 * Config's ad switch off before resetting the singleton, so a test that turned it on does not leak
 * into the next one. chooseSector takes its random draw as a function argument, which lets the
 * tests feed fixed draws.
 */
#include "Managers/AdManager.h"

#include "Model/Config/Config.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "support/AdWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class AdManagerTest : public ::testing::Test {
protected:
    void SetUp() override { AdManager::sharedInstance().resetForTesting(); }
    void TearDown() override
    {
        Config::setHasAds(false);
        AdManager::sharedInstance().resetForTesting();
    }
    // Builds a sector with the given share and a single entry of the given format.
    static std::shared_ptr<AdSector> sector(int share, const char* format = "banner")
    {
        return std::make_shared<AdSector>(adSectorJson(share, {{"c", QString::fromLatin1(format), "admob"}}));
    }
};

TEST_F(AdManagerTest, TheBlockIsTwoTextsAndAlwaysReads)
{
    struct Case {
        std::optional<QString> server;
        std::optional<QString> id;
        qint64 bytes;
        bool hasURL;
    };
    // Each case gives the bytes the block uses, the texts read back, and whether the server text
    // yields a URL; a server text containing a space yields none.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 2, false},
        {QStringLiteral("x"), std::nullopt, 3, true},
        {QStringLiteral("https://ads.example.org/x"), QStringLiteral("ca-app"), 33, true},
        {QStringLiteral("https://exa mple.org"), QStringLiteral("id"), 24, false},
    };
    Config::setHasAds(false);
    auto& manager = AdManager::sharedInstance();
    for (const auto& c : cases) {
        AppFileWriter w;
        writeAdBlock(w, c.server, c.id);
        // A byte after the block lets the offset check show that decode stops at the block's end.
        w.u8(0x5A);
        BinaryReader reader(w.data());
        EXPECT_TRUE(manager.decode(reader));
        EXPECT_EQ(reader.currentOffset(), c.bytes);
        EXPECT_EQ(manager.adServer(), c.server);
        EXPECT_EQ(manager.adId(), c.id);
        EXPECT_EQ(manager.adServerURL().has_value(), c.hasURL);
    }
    // A block cut short reads as absent texts.
    BinaryReader cut(QByteArray("\x05" "ab", 3));
    EXPECT_TRUE(manager.decode(cut));
    EXPECT_EQ(manager.adServer(), std::nullopt);
}

TEST_F(AdManagerTest, TheAdSwitchIsTakenWhenTheManagerIsMade)
{
    Config::setHasAds(true);
    // The switch is read when the singleton is reset, so turning it off afterwards does not change
    // hasAds.
    AdManager::sharedInstance().resetForTesting();
    Config::setHasAds(false);
    EXPECT_TRUE(AdManager::sharedInstance().hasAds());
}

TEST_F(AdManagerTest, WithoutSectorsThereIsNothingToChoose)
{
    auto& manager = AdManager::sharedInstance();
    manager.startInitialize();
    for (auto f : {AdEntityFormat::banner, AdEntityFormat::interstitial, AdEntityFormat::video, AdEntityFormat::slider})
        EXPECT_EQ(manager.adSector(f), nullptr);
}

TEST_F(AdManagerTest, SectorsAreChosenInProportionToTheirShares)
{
    const auto a = sector(30);
    const auto b = sector(70);
    const auto video = sector(1000, "video");
    const std::vector<std::shared_ptr<AdSector>> sectors{a, video, b};
    quint64 bound = 0;
    for (quint64 draw = 0; draw < 100; ++draw) {
        // The draw function records the total it receives and returns the current draw, so draws 0
        // to 99 are all tried. Draws 0 to 29 fall in a's share of 30, and 30 to 99 fall in b's
        // share of 70.
        auto chosen = AdManager::chooseSector(sectors, AdEntityFormat::banner, [&](quint64 total) {
            bound = total;
            return draw;
        });
        EXPECT_EQ(chosen, draw < 30 ? a : b) << draw;
    }
    // The sector of another format takes no part in the total.
    EXPECT_EQ(bound, 100u);
}

TEST_F(AdManagerTest, SharesOfZeroOrLessAreNeverChosen)
{
    const auto zero = sector(0);
    const auto five = sector(5);
    const auto negative = sector(-10);
    // Returns the last index of whatever total it is given.
    auto any = [](quint64 total) { return total - 1; };
    auto first = [](quint64) { return quint64(0); };
    EXPECT_EQ(AdManager::chooseSector({zero, five}, AdEntityFormat::banner, first), five);
    EXPECT_EQ(AdManager::chooseSector({negative, five}, AdEntityFormat::banner, first), five);
    // With only shares of zero or less there is nothing to choose, whatever the draw.
    EXPECT_EQ(AdManager::chooseSector({zero, negative}, AdEntityFormat::banner, any), nullptr);
    EXPECT_EQ(AdManager::chooseSector({five}, AdEntityFormat::video, any), nullptr);
}

TEST_F(AdManagerTest, TheInterstitialInterval)
{
    auto& manager = AdManager::sharedInstance();
    {
        LogCapture log;
        // With no interval set, setup logs nothing at all.
        manager.setupInterstitialInterval();
        EXPECT_TRUE(log.messages().isEmpty());
    }
    manager.setInterstitialInterval(0.05);
    LogCapture log;
    manager.setupInterstitialInterval();
    EXPECT_TRUE(log.contains(QStringLiteral("Starting interstitial interval: 0.05 s")));
    // Runs the main loop until the timer reports its end; afterwards interstitialAlreadyShow reads
    // false.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Interstitial interval finished.")); }));
    EXPECT_FALSE(manager.interstitialAlreadyShow());
}

} // namespace
