#pragma once

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Location/LocationSource.h"

#include <functional>
#include <memory>
#include <optional>

namespace player {

class CollectionResource;

// Keeps a closest-first (or farthest-first) result measured from where the
// user is while a screen that shows its order is on screen. Such a screen
// needs the position itself: when it is shown, and every `askIntervalMs`
// while it stays, it asks the location service for one, and each new
// position (whoever asked) orders the result again, unless the user is
// moving the content with a finger or it is still gliding: the order then
// changes once it has come to rest, so that no row moves under the finger.
// Main thread only; the screen owns it.
class DistanceOrderFollower {
public:
    // The consumer named in the usage notice.
    static inline const char* const consumer = "DataView location order type";
    static constexpr int defaultAskIntervalMs = 10000;
    // How soon a change held back by a finger is tried again.
    static constexpr int restCheckMs = 150;

    // `collection` is read each time, as a screen's section may change it;
    // `inMotion` tells whether the user is moving the screen's content.
    DistanceOrderFollower(std::function<std::shared_ptr<CollectionResource>()> collection,
                          std::function<bool()> inMotion);
    ~DistanceOrderFollower();
    DistanceOrderFollower(const DistanceOrderFollower&) = delete;
    DistanceOrderFollower& operator=(const DistanceOrderFollower&) = delete;

    // The screen is shown: measures from the freshest fix there is, asks for
    // a new one and follows the answers until `stop`. Asks only while the
    // result is ordered by distance.
    void start();
    void stop();
    bool isFollowing() const { return following_; }

    // For tests: how often a shown screen asks again.
    static void setAskIntervalForTesting(int milliseconds);

private:
    // The screen's first ask as it is shown is taken at once; its later
    // ones (`again`) are paced after failed requests.
    void ask(bool again = false);
    void askLater();
    void measure();

    std::function<std::shared_ptr<CollectionResource>()> collection_;
    std::function<bool()> inMotion_;
    bool following_ = false;
    std::shared_ptr<platform::DispatchWorkItem> nextAsk_;
    std::shared_ptr<platform::DispatchWorkItem> atRest_;
    // While following: a fix after a void is heard as it comes.
    std::optional<platform::LocationSource::Listening> listening_;
    // Lets work queued before the follower went ignore it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace player
