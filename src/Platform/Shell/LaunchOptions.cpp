/*
 * Builds the command line's set of options, parses arguments against it and answers what was
 * given. The constructor registers help and the shell's own options, and a delegate adds more
 * through addOption and addArgument before parse is called. parse clears the error and device,
 * runs the Qt parser, then rejects any positional word that was not registered and any device name
 * that deviceKind does not know. isSet and value answer only after a successful parse, and only
 * for names registered here.
 */
#include "Platform/Shell/LaunchOptions.h"

namespace platform {

LaunchOptions::LaunchOptions()
{
    parser_.setApplicationDescription(QStringLiteral("Runs an app made with the app-building service."));
    parser_.addHelpOption();
    addOption(QStringLiteral("bundle"), QStringLiteral("The bundle folder, which holds PlovantaData/."),
              QStringLiteral("DIR"));
    addOption(QStringLiteral("home"), QStringLiteral("The folder for the app's documents, defaults and temporary files."),
              QStringLiteral("DIR"));
    addOption(QStringLiteral("device"), QStringLiteral("The device to run as: phone (default), tablet or notch."),
              QStringLiteral("KIND"));
    addOption(QStringLiteral("offscreen"), QStringLiteral("Run without a display and quit once the app is idle."));
    addOption(QStringLiteral("screenshot"), QStringLiteral("Write the window to FILE (PNG) once the app is idle, then quit."),
              QStringLiteral("FILE"));
    addOption(QStringLiteral("map-tiles"),
              QStringLiteral("Where map tiles come from: \"LAYER=TEMPLATE ...\" with LAYER standard, satellite or labels "
                             "and TEMPLATE an address or path with {z}, {x} and {y} (none: no tiles). Overrides "
                             "PLAYER_MAP_TILES and the bundle's MapTiles.json."),
              QStringLiteral("TILES"));
}

void LaunchOptions::addOption(const QString& name, const QString& description, const QString& valueName)
{
    // A repeated name is ignored, so the first description and value name win and this method
    // never hands the parser the same option twice.
    if (names_.contains(name))
        return;
    names_ << name;
    parser_.addOption(valueName.isEmpty() ? QCommandLineOption(name, description)
                                          : QCommandLineOption(name, description, valueName));
}

void LaunchOptions::addArgument(const QString& word)
{
    if (!words_.contains(word))
        words_ << word;
}

std::optional<DeviceKind> LaunchOptions::deviceKind(const QString& name)
{
    if (name == QLatin1String("phone"))
        return DeviceKind::phone;
    if (name == QLatin1String("tablet"))
        return DeviceKind::tablet;
    if (name == QLatin1String("notch"))
        return DeviceKind::notchPhone;
    return std::nullopt;
}

bool LaunchOptions::parse(const QStringList& arguments)
{
    error_.clear();
    device_.reset();
    // parsed_ gates isSet and value. Each failure path below sets it back to false, so a command
    // line that was only partly checked answers nothing.
    parsed_ = parser_.parse(arguments);
    if (!parsed_) {
        error_ = parser_.errorText();
        return false;
    }
    // Positional words pass only if registered with addArgument: with "demo" registered, "app
    // demo" parses, and "app other" fails with "Unexpected argument: other".
    for (const QString& argument : parser_.positionalArguments()) {
        if (!words_.contains(argument)) {
            error_ = QStringLiteral("Unexpected argument: ") + argument;
            parsed_ = false;
            return false;
        }
    }
    // value() needs parsed_ to be true, which it is at this point. An unknown name such as "watch"
    // leaves device_ empty and fails the parse.
    if (auto name = value(QStringLiteral("device"))) {
        device_ = deviceKind(*name);
        if (!device_) {
            error_ = QStringLiteral("Unknown device: %1 (phone, tablet or notch)").arg(*name);
            parsed_ = false;
            return false;
        }
    }
    return true;
}

bool LaunchOptions::isSet(const QString& name) const
{
    // The names_ check limits answers to options registered through addOption. Help comes from
    // addHelpOption and is not in names_, so isSet("help") is false, and helpRequested asks the
    // parser directly.
    return parsed_ && names_.contains(name) && parser_.isSet(name);
}

std::optional<QString> LaunchOptions::value(const QString& name) const
{
    if (!isSet(name))
        return std::nullopt;
    return parser_.value(name);
}

} // namespace platform
