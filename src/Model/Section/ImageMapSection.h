#pragma once

#include "Model/Action/Action.h"
#include "Model/Section/ImageMapStyles.h"
#include "Model/Section/MapEnums.h"
#include "Model/Section/Section.h"

#include <QPoint>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

// A point of an image map, in thousandths of the displayed picture.
class ImageMapNode : public Decodable {
public:
    static std::shared_ptr<ImageMapNode> make(BinaryReader& reader);
    // x, y, caller byte; two parameters follow any caller byte but 0 and 1. True.
    bool decode(BinaryReader& reader) override;

    QPoint position;
    CallerType callerType = CallerType::normal;
    int16_t callerP1 = 0;
    int16_t callerP2 = 0;
};

// A tappable area around a node.
class ImageMapArea : public Decodable {
public:
    static std::shared_ptr<ImageMapArea> make(BinaryReader& reader, std::shared_ptr<ImageMapNode> node);
    bool decode(BinaryReader& reader) override;

    // None when the record's index named no node.
    std::shared_ptr<ImageMapNode> node;
    // Thousandths of the displayed picture's width and height.
    int16_t width = 0;
    int16_t height = 0;
    AreaStyle style = AreaStyle::hidden;
    bool show = false;
    std::optional<QString> text;
    // Position in the resource table, kept only when it names an image; -1: none.
    int image = -1;
    std::shared_ptr<Action> action;
};

class ImageMapStep : public Decodable {
public:
    static std::shared_ptr<ImageMapStep> make(BinaryReader& reader, std::shared_ptr<ImageMapNode> node);
    bool decode(BinaryReader& reader) override;

    // None when the record's index named no node.
    std::shared_ptr<ImageMapNode> node;
    bool stop = false;
    StepStyle style = StepStyle::hidden;
    // Position in the shading table, as read; steps are drawn in the route's colour.
    int shading = 0;
};

class ImageMapRoute : public Decodable {
public:
    static std::shared_ptr<ImageMapRoute> make(BinaryReader& reader,
                                               std::vector<std::shared_ptr<ImageMapNode>> nodes);
    bool decode(BinaryReader& reader) override;

    // The section's nodes when the route was read; steps name them by position.
    std::vector<std::shared_ptr<ImageMapNode>> nodes;
    RouteStyle style = RouteStyle::solid;
    // Position in the shading table, as read.
    int shading = 0;
    std::vector<std::shared_ptr<ImageMapStep>> steps;
};

// A picture shown as a navigable map with nodes, tappable areas and routes.
class ImageMapSection : public Section {
public:
    explicit ImageMapSection(int sectionId);

    // The common record, picture, width, navigation flag, nodes, areas and
    // routes. False when the common record fails.
    bool decode(BinaryReader& reader) override;

    static ImageMapSectionStyle imageMapDefaultStyle();
    static void setImageMapDefaultStyle(const ImageMapSectionStyle& style);

    // Not used by the screen.
    bool navigation = false;
    // Position in the resource table, kept only when it names an image; -1: none.
    int imageResource = -1;
    // In whole screen widths: the file's value divided by 100, toward zero.
    int16_t imageWidth = 0;
    std::vector<std::shared_ptr<ImageMapNode>> nodes;
    // An area's position here is its tag on the screen.
    std::vector<std::shared_ptr<ImageMapArea>> areas;
    std::vector<std::shared_ptr<ImageMapRoute>> routes;
};

} // namespace player
