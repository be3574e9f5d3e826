#pragma once

#include <QString>
#include <optional>

namespace platform {

// Where the map views' raster tiles come from: an address template per
// layer, with {z}, {x} and {y} for the tile (http, https, or file for a
// folder of tiles). Hybrid maps draw the labels layer over the satellite one;
// a map whose layer has no template shows the standard tiles instead.
struct TileSettings {
    static const QString openStreetMapTemplate;
    static const QString openStreetMapAttribution;
    static const QString environmentVariable;
    static const QString optionName;
    static const QString bundleFileName;

    std::optional<QString> standard = openStreetMapTemplate;
    std::optional<QString> satellite;
    std::optional<QString> labels;

    // Entries "LAYER=TEMPLATE" separated by white space, LAYER being standard,
    // satellite or labels; a bare template is the standard one and the
    // template "none" clears a layer. A template without a scheme is a path
    // from `folder`. Returns an error text and changes nothing when an entry
    // is malformed.
    std::optional<QString> apply(const QString& text, const QString& folder);
    // A JSON object with the layers as keys and templates as values, paths
    // counted from the file's folder.
    std::optional<QString> applyFile(const QString& path);

    // What map views use; by default only the standard layer, from OpenStreetMap.
    static TileSettings current();
    static void setCurrent(const TileSettings& settings);
    // The defaults, then the bundle's settings file, the environment variable
    // and the command-line option, each over the one before. A bad one is
    // left out and named in the returned error text.
    static std::optional<QString> configure(const QString& bundlePath, const std::optional<QString>& option);
};

} // namespace platform
