#pragma once

#include <QString>

namespace player {

// Receives the analytics events that the tracking manager fans out.
class Tracker {
public:
    virtual ~Tracker() = default;
    // An event the app design asks for explicitly.
    virtual void track(const QString& type, const QString& value) = 0;
    // An event the player reports by itself, with one named property.
    virtual void autoTrack(const QString& type, const QString& key, const QString& value) = 0;
};

} // namespace player
