#pragma once

#include "Platform/Foundation/Device.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace platform {

// The command line of the app, read in one place. The shell's own options are
// known from the start; an application delegate adds its own before parsing.
class LaunchOptions {
public:
    LaunchOptions();

    // A value name makes the option take a value.
    void addOption(const QString& name, const QString& description, const QString& valueName = {});
    // A bare word the delegate reads from the process's arguments itself.
    void addArgument(const QString& word);

    // False on an unknown option, a missing value or a bad device name; see errorText().
    bool parse(const QStringList& arguments);
    const QString& errorText() const { return error_; }
    QString helpText() const { return parser_.helpText(); }
    bool helpRequested() const { return parser_.isSet(QStringLiteral("help")); }

    bool isSet(const QString& name) const;
    // Absent when the option was not given.
    std::optional<QString> value(const QString& name) const;

    std::optional<QString> bundlePath() const { return value(QStringLiteral("bundle")); }
    std::optional<QString> homePath() const { return value(QStringLiteral("home")); }
    std::optional<DeviceKind> device() const { return device_; }
    bool offscreen() const { return isSet(QStringLiteral("offscreen")); }
    std::optional<QString> screenshotPath() const { return value(QStringLiteral("screenshot")); }

    // What the app is launched with besides the command line (a notification's
    // payload, say), as the delegate reads it at launch.
    QVariantMap& launchInfo() { return info_; }
    const QVariantMap& launchInfo() const { return info_; }

    // "phone", "tablet" or "notch".
    static std::optional<DeviceKind> deviceKind(const QString& name);

private:
    QCommandLineParser parser_;
    QStringList names_;
    QStringList words_;
    std::optional<DeviceKind> device_;
    QString error_;
    QVariantMap info_;
    bool parsed_ = false;
};

} // namespace platform
