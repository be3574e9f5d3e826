#include "Model/Section/OnlineMapSection.h"

#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Utils/BinaryReader.h"

namespace player {

namespace {

std::shared_ptr<CollectionResource> collectionAt(int position)
{
    return std::dynamic_pointer_cast<CollectionResource>(ResourceManager::sharedInstance().resource(position));
}

// Reads the two caller parameters that follow a caller byte other than 0 and 1.
void readCallerParameters(BinaryReader& reader, int16_t& p1, int16_t& p2)
{
    p1 = reader.readShort();
    p2 = reader.readByte();
}

} // namespace

std::shared_ptr<OnlineMapPlace> OnlineMapPlace::make(BinaryReader& reader, int collectionResource)
{
    auto place = std::make_shared<OnlineMapPlace>();
    place->collectionResource = collectionResource;
    place->decode(reader);
    place->fontResource = FontResource::fromFamily(QStringLiteral("system"), QStringLiteral("small"));
    return place;
}

bool OnlineMapPlace::decode(BinaryReader& reader)
{
    item = reader.readShort();
    const int caller = reader.readByte();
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
    style = stepStyleFromRawValue(reader.readByte()).value_or(StepStyle::hidden);
    shading = reader.readShort();
    return true;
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
    shading = reader.readByte();
    const int count = reader.readShort();
    for (int i = 0; i < count; ++i) {
        const int index = reader.readShort();
        // An index naming no node still has its step record read, to stay in step.
        auto node = index >= 0 && index < int(nodes.size()) ? nodes[size_t(index)] : nullptr;
        auto step = OnlineMapStep::make(reader, std::move(node));
        if (!ShadingManager::sharedInstance().shading(step->shading)->color())
            step->shading = shading;
        steps.push_back(step);
        if (reader.overran())
            return false;
    }
    return true;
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
    zoom = int(reader.readByte()) - 1;
    mapType = mapTypeFromRawValue(reader.readByte()).value_or(MapType::roadmap);
    lat0 = reader.readFloat();
    long0 = reader.readFloat();
    reader.readByte();

    const int blockCount = reader.readUnsignedByte();
    for (int block = 0; block < blockCount; ++block) {
        const int position = reader.readShort();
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
    return !reader.overran();
}

std::shared_ptr<CollectionResource> OnlineMapSection::collection() const
{
    return collectionAt(collectionResource);
}

} // namespace player
