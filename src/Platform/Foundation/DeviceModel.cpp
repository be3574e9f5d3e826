/*
 * Answers device-model queries from Device's current kind, and takes the system name and version
 * from QSysInfo. The screen size in inches comes from the profile's point size, its scale and a
 * fixed pixel density per profile.
 */
#include "Platform/Foundation/DeviceModel.h"

#include <QSysInfo>
#include <cmath>

namespace platform {

namespace {
// Pixels per inch of the panel each profile stands for.
double pixelsPerInch(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::phone: return 326.0;
    case DeviceKind::tablet: return 264.0;
    case DeviceKind::notchPhone: return 458.0;
    }
    return 326.0;
}

// The same rule as Screen::scale, but for a given kind rather than the current one.
double scaleOf(DeviceKind kind) { return kind == DeviceKind::notchPhone ? 3.0 : 2.0; }
} // namespace

QString DeviceModel::model() { return model(Device::current().kind()); }

QString DeviceModel::model(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::phone: return QStringLiteral("Phone");
    case DeviceKind::tablet: return QStringLiteral("Tablet");
    case DeviceKind::notchPhone: return QStringLiteral("Notched Phone");
    }
    return QStringLiteral("Phone");
}

// For example "Phone (" followed by the host's product name and ")".
QString DeviceModel::description() { return model() + QStringLiteral(" (") + QSysInfo::prettyProductName() + u')'; }

QString DeviceModel::systemName() { return QSysInfo::productType(); }

QString DeviceModel::systemVersion() { return QSysInfo::productVersion(); }

double DeviceModel::screenDiagonalInches() { return screenDiagonalInches(Device::current().kind()); }

// Phone: hypot(375, 667) ≈ 765.2 points, ×2 = 1530.4 pixels, /326 ≈ 4.69 inches; tablet: 1280 ×2
// /264 ≈ 9.70 inches.
double DeviceModel::screenDiagonalInches(DeviceKind kind)
{
    const QSizeF points = Screen::portraitSize(kind);
    const double pixels = std::hypot(points.width(), points.height()) * scaleOf(kind);
    return pixels / pixelsPerInch(kind);
}

} // namespace platform
