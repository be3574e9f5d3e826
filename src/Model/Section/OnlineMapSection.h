#pragma once

#include "Model/Action/Action.h"
#include "Model/Resource/FontResource.h"
#include "Model/Section/MapEnums.h"
#include "Model/Section/Section.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Map/Annotation.h"
#include "Platform/UI/Map/Overlay.h"
#include "Utils/MapZoom.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

class CollectionResource;
class CollectionDataSource;
class MapAnnotation;

// A pin standing for one record of a collection.
class OnlineMapPlace : public Decodable {
public:
    // Reads a place of the block whose collection is at `collectionResource`.
    static std::shared_ptr<OnlineMapPlace> make(BinaryReader& reader, int collectionResource);

    // Record, caller byte (two parameters follow any byte but 0 and 1), action. True.
    bool decode(BinaryReader& reader) override;
    // The collection of the place's own block; none when it names none.
    std::shared_ptr<CollectionResource> collection() const;
    // The pin of the place's record: its "location", "labels" and "image"
    // fields (all three read, moving the cursor to the record); none when the
    // record has no position or lies outside the rows.
    std::shared_ptr<MapAnnotation> annotation(CollectionDataSource& dataSource) const;
    // The "location" of the place's record, moving the cursor to it; none
    // outside the rows, where a read would give the row the cursor stands on.
    std::optional<platform::Location> location(CollectionDataSource& dataSource) const;

    // Position of the record in the collection.
    int16_t item = 0;
    CallerType callerType = CallerType::normal;
    int16_t callerP1 = 0;
    int16_t callerP2 = 0;
    std::shared_ptr<Action> action;
    std::shared_ptr<FontResource> fontResource;
    // Position in the resource table of its block's collection; -1: none.
    int collectionResource = -1;
};

// A fixed point of routes.
class OnlineMapNode : public Decodable {
public:
    static std::shared_ptr<OnlineMapNode> make(BinaryReader& reader);
    bool decode(BinaryReader& reader) override;

    std::optional<MapCoordinate> coordinate;
    CallerType callerType = CallerType::normal;
    int16_t callerP1 = 0;
    int16_t callerP2 = 0;
};

// One stop of a route.
class OnlineMapStep : public Decodable {
public:
    static std::shared_ptr<OnlineMapStep> make(BinaryReader& reader, std::shared_ptr<OnlineMapNode> node);
    bool decode(BinaryReader& reader) override;
    // The colour of its fill; none when the fill has none.
    std::optional<platform::Color> color() const;
    // The marker by style: none when hidden; a disc of 8 points (solid) or 12
    // (strong) in the step's colour, white without one; outlined: a white disc
    // of 8 ringed in the step's colour.
    std::shared_ptr<platform::Image> pinImage() const;

    // None when the record's index named no node.
    std::shared_ptr<OnlineMapNode> node;
    bool stop = false;
    StepStyle style = StepStyle::hidden;
    // Position in the shading table; the route's when its own fill has no colour.
    int shading = 0;
};

// A line through nodes of the section.
class OnlineMapRoute : public Decodable {
public:
    static std::shared_ptr<OnlineMapRoute> make(BinaryReader& reader,
                                                std::vector<std::shared_ptr<OnlineMapNode>> nodes);
    bool decode(BinaryReader& reader) override;

    std::optional<platform::Color> color() const;
    // The line through the nodes of its steps in order, along great circles;
    // none for fewer than two steps. Steps without a node are left out.
    std::shared_ptr<platform::GeodesicPolyline> overlay() const;
    // One marker per step that stands at a node, in order.
    std::vector<std::shared_ptr<platform::Annotation>> annotations() const;

    // The section's nodes when the route was read; steps name them by position.
    std::vector<std::shared_ptr<OnlineMapNode>> nodes;
    // Stored; drawing does not use it.
    StepStyle style = StepStyle::hidden;
    // Position in the shading table; colours the steps without a colour of their own.
    int shading = 0;
    std::vector<std::shared_ptr<OnlineMapStep>> steps;
};

// A map with an initial centre, zoom and kind, pins for records, and routes.
class OnlineMapSection : public Section {
public:
    explicit OnlineMapSection(int sectionId);

    // The common record, then the map fields, collection blocks, nodes and
    // routes. False when the common record fails.
    bool decode(BinaryReader& reader) override;

    // The collection of the last block; none when it names none.
    std::shared_ptr<CollectionResource> collection() const;

    // One below the file's byte, in full integers: a byte of -128 gives -129.
    int zoom = 0;
    MapType mapType = MapType::roadmap;
    float lat0 = 0;
    float long0 = 0;
    // The places of every block, in file order; each keeps its block's collection.
    std::vector<std::shared_ptr<OnlineMapPlace>> places;
    std::vector<std::shared_ptr<OnlineMapNode>> nodes;
    std::vector<std::shared_ptr<OnlineMapRoute>> routes;
    // Position in the resource table of the last block's collection; -1: none.
    int collectionResource = -1;
};

} // namespace player
