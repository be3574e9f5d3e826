#pragma once

#include <QSizeF>
#include <QString>
#include <mutex>

namespace platform {

// The device profile the shell runs as.
enum class DeviceKind { phone, tablet, notchPhone };

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown };

class Device {
public:
    static Device& current();

    DeviceKind kind() const;
    void setKind(DeviceKind kind);
    bool isTablet() const { return kind() == DeviceKind::tablet; }

    DeviceOrientation orientation() const;
    void setOrientation(DeviceOrientation orientation);

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    DeviceKind kind_ = DeviceKind::phone;
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
};

// The main screen, in points. Its bounds follow the interface orientation.
class Screen {
public:
    static Screen& main();

    QSizeF bounds() const;
    double scale() const;
    bool isLandscape() const;
    void setLandscape(bool landscape);

    // Portrait size of a device profile, in points.
    static QSizeF portraitSize(DeviceKind kind);

private:
    mutable std::mutex mutex_;
    bool landscape_ = false;
};

} // namespace platform
