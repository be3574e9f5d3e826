/*
 * Decodes an online map section and builds map content from it. After the common record and map
 * settings come blocks of places tied to collection resources, then a flat list of nodes, then
 * routes whose steps name nodes by position in that list. Nodes are read before routes because
 * each route is handed the node list when made. Places make pins from collection rows through a
 * data source, and routes make a great-circle line plus one marker per step with a node.
 */
#include "Model/Section/OnlineMapSection.h"

#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Section/MapAnnotation.h"
#include "Model/Shading/Shading.h"
#include "Utils/BinaryReader.h"
#include "Utils/ImageUtils.h"

namespace player {

namespace {

std::shared_ptr<CollectionResource> collectionAt(int position)
{
    // Null when the position names no resource or a resource that is not a collection.
    return std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(position));
}

// Reads the two caller parameters that follow a caller byte other than 0 and 1.
void readCallerParameters(BinaryReader& reader, int16_t& p1, int16_t& p2)
{
    p1 = reader.readShort();
    // The second parameter takes only one byte of the record though it is stored in a short.
    p2 = reader.readByte();
}

// A read at a position outside the rows gives the row the cursor stands on.
bool isRow(int position, const CollectionDataSource& dataSource)
{
    return position >= 0 && position < dataSource.count();
}

} // namespace

std::shared_ptr<OnlineMapPlace> OnlineMapPlace::make(BinaryReader& reader, int collectionResource)
{
    auto place = std::make_shared<OnlineMapPlace>();
    place->collectionResource = collectionResource;
    place->decode(reader);
    // The font is set after decode, so the record never supplies it; each place made here gets the
    // same small system font.
    place->fontResource = FontResource::fromFamily(QStringLiteral("system"), QStringLiteral("small"));
    return place;
}

bool OnlineMapPlace::decode(BinaryReader& reader)
{
    item = reader.readShort();
    const int caller = reader.readByte();
    // Byte 0 is normal and every other byte, 1 included, is a section caller; only bytes other
    // than 0 and 1 carry the extra short and byte.
    callerType = caller == 0 ? CallerType::normal : CallerType::section;
    if (caller != 0 && caller != 1)
        readCallerParameters(reader, callerP1, callerP2);
    action = ActionManager::sharedInstance().addAction(reader);
    return true;
}

std::shared_ptr<CollectionResource> OnlineMapPlace::collection() const
{
    return collectionAt(collectionResource);
}

std::optional<platform::Location> OnlineMapPlace::location(CollectionDataSource& dataSource) const
{
    if (!isRow(item, dataSource))
        return std::nullopt;
    return dataSource.location(QStringLiteral("location"), item);
}

std::shared_ptr<MapAnnotation> OnlineMapPlace::annotation(CollectionDataSource& dataSource) const
{
    if (!isRow(item, dataSource))
        return nullptr;
    const auto location = dataSource.location(QStringLiteral("location"), item);
    const auto label = dataSource.string(QStringLiteral("labels"), item);
    const auto imageName = dataSource.string(QStringLiteral("image"), item);
    // A row whose location cannot be placed on the map gives no pin, even when it has a label and
    // image.
    const auto position = mapPosition(location);
    if (!position)
        return nullptr;
    auto picture = std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(imageName));
    return std::make_shared<MapAnnotation>(*position, label, picture, action);
}

std::shared_ptr<OnlineMapNode> OnlineMapNode::make(BinaryReader& reader)
{
    auto node = std::make_shared<OnlineMapNode>();
    node->decode(reader);
    return node;
}

bool OnlineMapNode::decode(BinaryReader& reader)
{
    const double latitude = reader.readFloat();
    const double longitude = reader.readFloat();
    coordinate = MapCoordinate{latitude, longitude};
    const int caller = reader.readByte();
    // A caller byte naming a known type sets it and reads nothing more; an unknown one leaves
    // callerType normal and reads the two parameters.
    if (auto type = callerTypeFromRawValue(caller))
        callerType = *type;
    else
        readCallerParameters(reader, callerP1, callerP2);
    return true;
}

std::shared_ptr<OnlineMapStep> OnlineMapStep::make(BinaryReader& reader, std::shared_ptr<OnlineMapNode> node)
{
    auto step = std::make_shared<OnlineMapStep>();
    step->node = std::move(node);
    step->decode(reader);
    return step;
}

bool OnlineMapStep::decode(BinaryReader& reader)
{
    stop = reader.readByte() == 1;
    // Unknown style bytes fall back to hidden, which gives the step no pin image.
    style = stepStyleFromRawValue(reader.readByte()).value_or(StepStyle::hidden);
    shading = reader.readShort();
    return true;
}

std::optional<platform::Color> OnlineMapStep::color() const
{
    return ShadingManager::sharedInstance().shading(shading)->color();
}

std::shared_ptr<platform::Image> OnlineMapStep::pinImage() const
{
    const auto own = color();
    const platform::Color white = platform::Color::whiteColor();
    std::shared_ptr<platform::Image> disc;
    switch (style) {
    case StepStyle::hidden: return nullptr;
    // Solid and strong draw in the step's colour, white when its fill has none; strong differs
    // only in size, 12 points against 8.
    case StepStyle::solid: disc = imageWithColor(own.value_or(white), {8, 8}); break;
    case StepStyle::strong: disc = imageWithColor(own.value_or(white), {12, 12}); break;
    case StepStyle::outlined: disc = imageWithColor(white, {8, 8}); break;
    }
    if (!disc)
        return nullptr;
    // Only the outlined style passes its colour on, as the ring around the white disc; the other
    // styles round the disc with no ring.
    return roundImage(*disc, style == StepStyle::outlined ? own : std::nullopt);
}

std::shared_ptr<OnlineMapRoute> OnlineMapRoute::make(BinaryReader& reader,
                                                     std::vector<std::shared_ptr<OnlineMapNode>> nodes)
{
    auto route = std::make_shared<OnlineMapRoute>();
    route->nodes = std::move(nodes);
    route->decode(reader);
    return route;
}

bool OnlineMapRoute::decode(BinaryReader& reader)
{
    style = stepStyleFromRawValue(reader.readByte()).value_or(StepStyle::hidden);
    // The route's shading is a single byte, while each step's is a short.
    shading = reader.readByte();
    const int count = reader.readShort();
    for (int i = 0; i < count; ++i) {
        // Each step record is the node index followed by the step's own fields.
        const int index = reader.readShort();
        // An index naming no node still has its step record read, to stay in step.
        auto node = index >= 0 && index < int(nodes.size()) ? nodes[size_t(index)] : nullptr;
        auto step = OnlineMapStep::make(reader, std::move(node));
        // A step whose fill has no colour takes the route's shading, so color() on that step gives
        // the route's colour.
        if (!ShadingManager::sharedInstance().shading(step->shading)->color())
            step->shading = shading;
        steps.push_back(step);
        if (reader.overran())
            return false;
    }
    return true;
}

std::optional<platform::Color> OnlineMapRoute::color() const
{
    return ShadingManager::sharedInstance().shading(shading)->color();
}

std::shared_ptr<platform::GeodesicPolyline> OnlineMapRoute::overlay() const
{
    if (steps.size() < 2)
        return nullptr;
    std::vector<MapCoordinate> points;
    for (const auto& step : steps)
        if (step && step->node && step->node->coordinate)
            points.push_back(*step->node->coordinate);
    return std::make_shared<platform::GeodesicPolyline>(points);
}

std::vector<std::shared_ptr<platform::Annotation>> OnlineMapRoute::annotations() const
{
    std::vector<std::shared_ptr<platform::Annotation>> markers;
    // A step that stands at no node has no place on the map.
    for (const auto& step : steps)
        if (step && step->node && step->node->coordinate)
            markers.push_back(std::make_shared<StepMapAnnotation>(step));
    return markers;
}

OnlineMapSection::OnlineMapSection(int sectionId)
    : Section(sectionId)
{
    sectionType = SectionType::mapOnline;
}

bool OnlineMapSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    // A byte of 1 gives zoom 0 and a byte of 10 gives 9.
    zoom = int(reader.readByte()) - 1;
    mapType = mapTypeFromRawValue(reader.readByte()).value_or(MapType::roadmap);
    lat0 = reader.readFloat();
    long0 = reader.readFloat();
    // One byte here is read and discarded to keep the reader in step.
    reader.readByte();

    const int blockCount = reader.readUnsignedByte();
    for (int block = 0; block < blockCount; ++block) {
        const int position = reader.readShort();
        // Each block overwrites the section's collection, so after the loop it names the last
        // block's, while each place keeps its own block's position through make.
        collectionResource = collectionAt(position) ? position : -1;
        reader.readShort();
        const int placeCount = reader.readShort();
        // A cut-short file reads as empty records: stop at its end instead of counting them all out.
        for (int i = 0; i < placeCount && !reader.overran(); ++i)
            places.push_back(OnlineMapPlace::make(reader, collectionResource));
    }

    const int nodeCount = reader.readShort();
    for (int i = 0; i < nodeCount && !reader.overran(); ++i)
        nodes.push_back(OnlineMapNode::make(reader));

    const int routeCount = reader.readByte();
    for (int i = 0; i < routeCount && !reader.overran(); ++i)
        routes.push_back(OnlineMapRoute::make(reader, nodes));
    // False when any part of the record ran past the end; the loops above stop early in that case.
    return !reader.overran();
}

std::shared_ptr<CollectionResource> OnlineMapSection::collection() const
{
    return collectionAt(collectionResource);
}

} // namespace player
