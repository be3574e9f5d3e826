#pragma once

#include <QSizeF>
#include <QString>
#include <mutex>

namespace platform {

// The device profile the shell runs as.
enum class DeviceKind { phone, tablet, notchPhone };

enum class DeviceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight, faceUp, faceDown };

// Insets of the area that no system bar, rounded corner or sensor housing covers, in points.
struct SafeAreaInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const SafeAreaInsets&) const = default;
};

class Device {
public:
    static Device& current();

    DeviceKind kind() const;
    void setKind(DeviceKind kind);
    bool isTablet() const { return kind() == DeviceKind::tablet; }
    bool isPhone() const { return kind() != DeviceKind::tablet; }
    // A phone whose screen reaches under a sensor housing and a home indicator,
    // so that content keeps to the safe area.
    bool hasSensorHousing() const { return kind() == DeviceKind::notchPhone; }

    DeviceOrientation orientation() const;
    // Posts orientationDidChangeNotification, on the calling thread, when the value changes.
    void setOrientation(DeviceOrientation orientation);
    static const QString orientationDidChangeNotification;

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
    // Of the current profile in the current interface orientation.
    SafeAreaInsets safeAreaInsets() const;
    static SafeAreaInsets safeAreaInsets(DeviceKind kind, bool landscape);

    // Portrait size of a device profile, in points.
    static QSizeF portraitSize(DeviceKind kind);

private:
    mutable std::mutex mutex_;
    bool landscape_ = false;
};

} // namespace platform
