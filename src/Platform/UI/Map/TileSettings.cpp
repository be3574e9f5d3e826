#include "Platform/UI/Map/TileSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <mutex>

namespace platform {

const QString TileSettings::openStreetMapTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
const QString TileSettings::openStreetMapAttribution = QStringLiteral("© OpenStreetMap contributors");
const QString TileSettings::environmentVariable = QStringLiteral("PLAYER_MAP_TILES");
const QString TileSettings::optionName = QStringLiteral("map-tiles");
const QString TileSettings::bundleFileName = QStringLiteral("MapTiles.json");

namespace {

std::mutex currentMutex;
TileSettings currentSettings;

// The template as an address, or an error text.
std::optional<QString> resolve(const QString& text, const QString& folder, QString& error)
{
    // "none" gives no address and no error, which turns the layer off.
    if (text == QLatin1String("none"))
        return std::nullopt;
    for (const char* part : {"{z}", "{x}", "{y}"}) {
        if (!text.contains(QLatin1String(part))) {
            error = QStringLiteral("A map tile template needs {z}, {x} and {y}: %1").arg(text);
            return std::nullopt;
        }
    }
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(text).hasMatch()) {
        // A text without a scheme is a file path. A relative path is taken from `folder`, and the
        // path becomes a file URL whose escaped braces are put back so the placeholders still get
        // replaced.
        const QString path = QDir::isAbsolutePath(text) ? text : QDir(folder).absoluteFilePath(text);
        return QUrl::fromLocalFile(QDir::cleanPath(path)).toString(QUrl::FullyEncoded)
            .replace(QStringLiteral("%7Bz%7D"), QStringLiteral("{z}"))
            .replace(QStringLiteral("%7Bx%7D"), QStringLiteral("{x}"))
            .replace(QStringLiteral("%7By%7D"), QStringLiteral("{y}"));
    }
    // The scheme is compared without regard to case.
    const QString s = text.section(u':', 0, 0).toLower();
    if (s != u"http" && s != u"https" && s != u"file") {
        error = QStringLiteral("Map tiles come over http, https or from files: %1").arg(text);
        return std::nullopt;
    }
    return text;
}

std::optional<QString>* layer(TileSettings& settings, const QString& name)
{
    if (name == u"standard")
        return &settings.standard;
    if (name == u"satellite")
        return &settings.satellite;
    if (name == u"labels")
        return &settings.labels;
    return nullptr;
}

} // namespace

// Entries are separated by white space. "layer=value" sets that layer, and a bare value sets the
// standard layer. Changes go to a copy, so any error leaves these settings as they were, and a
// later entry for the same layer wins.
std::optional<QString> TileSettings::apply(const QString& text, const QString& folder)
{
    TileSettings next = *this;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& entry : text.split(space, Qt::SkipEmptyParts)) {
        // The layer name must be lowercase letters before '='; "https:" stops the match, so a bare
        // address is not taken for a name.
        static const QRegularExpression named(QStringLiteral("^([a-z]+)=(.*)$"));
        const auto m = named.match(entry);
        std::optional<QString>* target = &next.standard;
        QString value = entry;
        if (m.hasMatch()) {
            target = layer(next, m.captured(1));
            if (!target)
                return QStringLiteral("Unknown map tile layer %1 (standard, satellite or labels)").arg(m.captured(1));
            value = m.captured(2);
        }
        QString error;
        auto resolved = resolve(value, folder, error);
        if (!error.isEmpty())
            return error;
        *target = resolved;
    }
    *this = next;
    return std::nullopt;
}

// Reads a JSON object mapping layer names to template strings; relative paths are resolved against
// the file's own folder. As with apply, all of the file applies or none of it.
std::optional<QString> TileSettings::applyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the map tile settings %1").arg(path);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject())
        return QStringLiteral("The map tile settings %1 are no JSON object").arg(path);
    TileSettings next = *this;
    const QJsonObject object = doc.object();
    const QString folder = QFileInfo(path).absolutePath();
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::optional<QString>* target = layer(next, it.key());
        if (!target || !it.value().isString())
            return QStringLiteral("Unknown map tile setting %1 in %2").arg(it.key(), path);
        QString error;
        auto resolved = resolve(it.value().toString(), folder, error);
        if (!error.isEmpty())
            return error;
        *target = resolved;
    }
    *this = next;
    return std::nullopt;
}

TileSettings TileSettings::current()
{
    // current and setCurrent share one settings value behind a mutex, so they may be called from
    // any thread.
    std::lock_guard lock(currentMutex);
    return currentSettings;
}

void TileSettings::setCurrent(const TileSettings& settings)
{
    std::lock_guard lock(currentMutex);
    currentSettings = settings;
}

// Builds the settings from three sources in order: the file in the bundle, then the environment
// variable, then the option, with later sources overriding earlier ones layer by layer. A failing
// source is skipped whole while the others still apply, and the result is made current even when
// some fail. Errors come back joined by newlines.
std::optional<QString> TileSettings::configure(const QString& bundlePath, const std::optional<QString>& option)
{
    TileSettings settings;
    QStringList errors;
    const QString file = QDir(bundlePath).filePath(bundleFileName);
    if (QFileInfo::exists(file))
        if (auto error = settings.applyFile(file))
            errors << *error;
    const QByteArray variable = qgetenv(environmentVariable.toLatin1().constData());
    // Paths from the environment variable and the option are resolved against the working
    // directory.
    if (!variable.isEmpty())
        if (auto error = settings.apply(QString::fromLocal8Bit(variable), QDir::currentPath()))
            errors << *error;
    if (option)
        if (auto error = settings.apply(*option, QDir::currentPath()))
            errors << *error;
    setCurrent(settings);
    if (errors.isEmpty())
        return std::nullopt;
    return errors.join(u'\n');
}

} // namespace platform
