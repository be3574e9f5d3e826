/*
 * Holds the advertising settings behind one mutex: the ad switch from the configuration, the
 * server and id decoded from the app file, the interstitial interval and the sector list. Readers
 * return copies taken under the lock. startInitialize and adSector copy the sector list first, so
 * calls into sectors run without the mutex held. The weighted sector draw lives in chooseSector,
 * whose random source is passed in.
 */
#include "Managers/AdManager.h"

#include "Model/Config/Config.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

#include <QRandomGenerator>

namespace player {

AdManager& AdManager::sharedInstance()
{
    // Built on the first call and kept for the rest of the program.
    static AdManager manager;
    return manager;
}

// The switch is read once here; resetForTesting reads it again.
AdManager::AdManager() : hasAds_(Config::hasAds()) {}

void AdManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    hasAds_ = Config::hasAds();
    adServer_.reset();
    adId_.reset();
    interstitialInterval_ = 0;
    interstitialAlreadyShow_ = false;
    adSectors_.clear();
}

bool AdManager::decode(BinaryReader& reader)
{
    // Both strings are read before the lock is taken, so reading never holds the mutex; the result
    // is true whatever the reader yields.
    auto server = reader.readString();
    auto id = reader.readString();
    std::lock_guard lock(mutex_);
    adServer_ = std::move(server);
    adId_ = std::move(id);
    return true;
}

void AdManager::startInitialize()
{
    std::vector<std::shared_ptr<AdSector>> sectors;
    {
        std::lock_guard lock(mutex_);
        sectors = adSectors_;
    }
    for (const auto& sector : sectors)
        sector->startInitialize();
}

std::shared_ptr<AdSector> AdManager::adSector(AdEntityFormat format) const
{
    std::vector<std::shared_ptr<AdSector>> sectors;
    {
        std::lock_guard lock(mutex_);
        sectors = adSectors_;
    }
    return chooseSector(sectors, format, [](quint64 total) { return QRandomGenerator::global()->bounded(total); });
}

std::shared_ptr<AdSector> AdManager::chooseSector(const std::vector<std::shared_ptr<AdSector>>& sectors,
                                                  AdEntityFormat format,
                                                  const std::function<quint64(quint64)>& uniformBelow)
{
    // A negative share would move the others' ranges: it counts as none.
    std::vector<std::pair<std::shared_ptr<AdSector>, quint64>> kept;
    quint64 total = 0;
    for (const auto& sector : sectors) {
        if (!sector->supports(format))
            continue;
        // Example: three supporting sectors with shares 3, -2 and 5 keep 3, 0 and 5, for a total
        // of 8.
        const quint64 share = sector->share > 0 ? quint64(sector->share) : 0;
        kept.emplace_back(sector, share);
        total += share;
    }
    // With no supporting sector, or only zero and negative shares, no draw is made.
    if (total == 0)
        return nullptr;
    const quint64 draw = uniformBelow(total);
    quint64 sum = 0;
    for (const auto& [sector, share] : kept) {
        sum += share;
        // With shares 3, 0, 5, draws 0 to 2 pick the first and 3 to 7 the third. A zero share
        // never wins because the sum does not pass the draw there.
        if (sum > draw)
            return sector;
    }
    // Reached only if uniformBelow returns a number not below total.
    return nullptr;
}

void AdManager::setupInterstitialInterval()
{
    const double interval = interstitialInterval();
    // A zero or negative interval starts no timer.
    if (interval <= 0)
        return;
    LOG_DEBUG(QStringLiteral("Starting interstitial interval: ") + QString::number(interval) + QStringLiteral(" s"));
    // Seconds become milliseconds for the delay: 2.5 gives 2500.
    platform::DispatchQueue::global().asyncAfter(int(interval * 1000), [this] {
        LOG_DEBUG(QStringLiteral("Interstitial interval finished."));
        interstitialAlreadyShow_ = false;
    });
}

bool AdManager::hasAds() const
{
    std::lock_guard lock(mutex_);
    return hasAds_;
}

std::optional<QString> AdManager::adServer() const
{
    std::lock_guard lock(mutex_);
    return adServer_;
}

std::optional<QString> AdManager::adId() const
{
    std::lock_guard lock(mutex_);
    return adId_;
}

std::optional<QUrl> AdManager::adServerURL() const
{
    const auto server = adServer();
    if (!server)
        return std::nullopt;
    // In strict mode an address with invalid characters makes the URL invalid instead of being
    // corrected, and an invalid URL yields none.
    const QUrl url(*server, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

double AdManager::interstitialInterval() const
{
    std::lock_guard lock(mutex_);
    return interstitialInterval_;
}

void AdManager::setInterstitialInterval(double seconds)
{
    std::lock_guard lock(mutex_);
    interstitialInterval_ = seconds;
}

} // namespace player
