/*
 * Keeps a distance-ordered collection following the user's position while started. start measures
 * once, listens for location update notifications and asks for a fix, and each ask then schedules
 * the next one askIntervalMs later through a cancellable work item. A measurement that comes while
 * the content is moving is put off in restCheckMs steps. Every queued block and observer checks
 * the shared alive_ flag and following_, so work still queued after stop or destruction does
 * nothing.
 */
#include "Controllers/DataViews/DistanceOrderFollower.h"

#include "Constants/Constants.h"
#include "Managers/LocationManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Utils/LocationUsage.h"

namespace player {

namespace {
// Shared by every follower; tests change it through setAskIntervalForTesting.
int askIntervalMs = DistanceOrderFollower::defaultAskIntervalMs;
} // namespace

void DistanceOrderFollower::setAskIntervalForTesting(int milliseconds)
{
    // Zero or a negative value restores the default; for example 0 gives 10000.
    askIntervalMs = milliseconds > 0 ? milliseconds : defaultAskIntervalMs;
}

DistanceOrderFollower::DistanceOrderFollower(std::function<std::shared_ptr<CollectionResource>()> collection,
                                             std::function<bool()> inMotion)
    : collection_(std::move(collection)), inMotion_(std::move(inMotion))
{
}

DistanceOrderFollower::~DistanceOrderFollower()
{
    *alive_ = false;
    stop();
}

void DistanceOrderFollower::start()
{
    if (following_)
        return;
    following_ = true;
    // Whatever fix came while the screen was away counts at once; the answer
    // to the question below may take a while.
    measure();
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::locationUpdateNotification, platform::ObserverQueue::main,
        [this, alive = alive_](const platform::Notification&) {
            if (*alive && following_)
                measure();
        });
    ask();
}

void DistanceOrderFollower::stop()
{
    if (!following_)
        return;
    following_ = false;
    // Drops the listening handle taken in ask; a later start takes a new one.
    listening_.reset();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (nextAsk_)
        nextAsk_->cancel();
    if (atRest_)
        atRest_->cancel();
    nextAsk_.reset();
    atRest_.reset();
}

void DistanceOrderFollower::ask(bool again)
{
    // A search may order the screen's records by distance later on.
    if (auto c = collection_(); c && c->ordersByDistance()) {
        // Listening starts with the first ask that finds a distance order and lasts until stop.
        if (!listening_)
            listening_.emplace(LocationManager::sharedInstance().sharedSource());
        if (again)
            LocationUsage::postAgain(QString::fromLatin1(consumer));
        else
            LocationUsage::post(QString::fromLatin1(consumer));
    }
    // Rescheduled even when the result is not ordered by distance, so a later search that orders
    // by distance is caught on the next ask.
    askLater();
}

void DistanceOrderFollower::askLater()
{
    // At most one pending ask at a time.
    if (nextAsk_)
        nextAsk_->cancel();
    nextAsk_ = std::make_shared<platform::DispatchWorkItem>([this, alive = alive_] {
        if (*alive && following_)
            ask(true);
    });
    platform::DispatchQueue::main().asyncAfter(askIntervalMs, nextAsk_);
}

void DistanceOrderFollower::measure()
{
    auto c = collection_();
    if (!c || !c->ordersByDistance())
        return;
    if (inMotion_ && inMotion_()) {
        // A pending rest check already covers this fix, so fixes that come during motion queue
        // nothing more.
        if (atRest_ && !atRest_->isCancelled())
            return;
        atRest_ = std::make_shared<platform::DispatchWorkItem>([this, alive = alive_] {
            if (!*alive || !following_)
                return;
            // Cleared before measuring, so if the content still moves a fresh check is queued.
            // With the finger held for 400 ms, checks run at 150, 300 and 450 ms, and the last one
            // measures.
            atRest_.reset();
            measure();
        });
        platform::DispatchQueue::main().asyncAfter(restCheckMs, atRest_);
        return;
    }
    // Reached only when the collection orders by distance and the content is at rest.
    c->measureAgain();
}

} // namespace player
