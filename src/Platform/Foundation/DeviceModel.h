#pragma once

#include "Platform/Foundation/Device.h"

#include <QString>

namespace platform {

// What the device-model query tells about the device the shell runs as.
class DeviceModel {
public:
    DeviceModel() = delete;

    // Model name of the device profile ("Phone", "Tablet", "Notched Phone").
    static QString model();
    static QString model(DeviceKind kind);
    // Model name and system, for people reading logs and reports.
    static QString description();
    static QString systemName();
    static QString systemVersion();
    // Diagonal of the screen in inches, from its pixels and pixel density.
    static double screenDiagonalInches();
    static double screenDiagonalInches(DeviceKind kind);
};

} // namespace platform
