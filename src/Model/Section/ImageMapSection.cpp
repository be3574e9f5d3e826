/*
 * Decodes image-map sections: a picture, its nodes, areas tied to nodes by index, and routes whose
 * steps name nodes by index. Nodes are read first so that areas and steps can resolve their
 * indices through nodeAt; an index outside the list leaves the link empty rather than failing.
 * Each make helper attaches the resolved node before running decode. The shared default style sits
 * behind a mutex, so readers and writers on different threads see whole values.
 */
#include "Model/Section/ImageMapSection.h"

#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/ImageResource.h"
#include "Utils/BinaryReader.h"

#include <mutex>

namespace player {

namespace {

// Guards defaultStyleValue; the getter returns a copy, so no caller holds a reference into the
// shared value.
std::mutex defaultStyleMutex;
ImageMapSectionStyle defaultStyleValue;

// A resource position survives only when it names an image; any other resource gives -1.
int imagePosition(int position)
{
    return std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(position)) ? position
                                                                                                         : -1;
}

// Reads a node index; none when it names no node of `nodes`.
std::shared_ptr<ImageMapNode> nodeAt(BinaryReader& reader, const std::vector<std::shared_ptr<ImageMapNode>>& nodes)
{
    // With three nodes, indices 0 to 2 resolve, while 3 or -1 give none.
    const int index = reader.readShort();
    return index >= 0 && index < int(nodes.size()) ? nodes[size_t(index)] : nullptr;
}

} // namespace

std::shared_ptr<ImageMapNode> ImageMapNode::make(BinaryReader& reader)
{
    auto node = std::make_shared<ImageMapNode>();
    node->decode(reader);
    return node;
}

bool ImageMapNode::decode(BinaryReader& reader)
{
    const int x = reader.readShort();
    const int y = reader.readShort();
    position = QPoint(x, y);
    // Bytes 0 and 1 are caller types and end the record; any other byte leaves callerType normal
    // and is followed by a short and a byte.
    if (auto type = callerTypeFromRawValue(reader.readByte())) {
        callerType = *type;
        return true;
    }
    callerP1 = reader.readShort();
    callerP2 = reader.readByte();
    return true;
}

std::shared_ptr<ImageMapArea> ImageMapArea::make(BinaryReader& reader, std::shared_ptr<ImageMapNode> node)
{
    auto area = std::make_shared<ImageMapArea>();
    area->node = std::move(node);
    area->decode(reader);
    return area;
}

bool ImageMapArea::decode(BinaryReader& reader)
{
    width = reader.readShort();
    height = reader.readShort();
    style = areaStyleFromRawValue(reader.readByte()).value_or(AreaStyle::hidden);
    show = reader.readByte() == 1;
    text = reader.readString();
    image = imagePosition(reader.readShort());
    // The action record comes last and is read through the action manager's addAction.
    action = ActionManager::sharedInstance().addAction(reader);
    return true;
}

std::shared_ptr<ImageMapStep> ImageMapStep::make(BinaryReader& reader, std::shared_ptr<ImageMapNode> node)
{
    auto step = std::make_shared<ImageMapStep>();
    step->node = std::move(node);
    step->decode(reader);
    return step;
}

bool ImageMapStep::decode(BinaryReader& reader)
{
    stop = reader.readByte() == 1;
    style = stepStyleFromRawValue(reader.readByte()).value_or(StepStyle::hidden);
    shading = reader.readShort();
    return true;
}

std::shared_ptr<ImageMapRoute> ImageMapRoute::make(BinaryReader& reader,
                                                   std::vector<std::shared_ptr<ImageMapNode>> nodes)
{
    auto route = std::make_shared<ImageMapRoute>();
    route->nodes = std::move(nodes);
    route->decode(reader);
    return route;
}

bool ImageMapRoute::decode(BinaryReader& reader)
{
    // Unknown bytes fall back to solid here, while a step's style falls back to hidden.
    style = routeStyleFromRawValue(reader.readByte()).value_or(RouteStyle::solid);
    shading = reader.readByte();
    // The step count is one byte; each step is a node index followed by the step record.
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        auto node = nodeAt(reader, nodes);
        steps.push_back(ImageMapStep::make(reader, std::move(node)));
    }
    return true;
}

ImageMapSection::ImageMapSection(int sectionId)
    : Section(sectionId)
{
    sectionType = SectionType::mapBitmap;
}

ImageMapSectionStyle ImageMapSection::imageMapDefaultStyle()
{
    std::lock_guard lock(defaultStyleMutex);
    return defaultStyleValue;
}

void ImageMapSection::setImageMapDefaultStyle(const ImageMapSectionStyle& style)
{
    std::lock_guard lock(defaultStyleMutex);
    defaultStyleValue = style;
}

bool ImageMapSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    imageResource = imagePosition(reader.readShort());
    // The file's value divided by 100, truncated: 250 gives 2, -250 gives -2, 99 gives 0.
    imageWidth = int16_t(reader.readShort() / 100);
    navigation = reader.readByte() == 1;

    // A cut-short file reads as empty records: stop at its end instead of counting them all out.
    const int nodeCount = reader.readShort();
    for (int i = 0; i < nodeCount && !reader.overran(); ++i)
        nodes.push_back(ImageMapNode::make(reader));

    const int areaCount = reader.readShort();
    for (int i = 0; i < areaCount && !reader.overran(); ++i) {
        auto node = nodeAt(reader, nodes);
        areas.push_back(ImageMapArea::make(reader, std::move(node)));
    }

    const int routeCount = reader.readByte();
    for (int i = 0; i < routeCount && !reader.overran(); ++i)
        routes.push_back(ImageMapRoute::make(reader, nodes));
    // Also false when the reader ran past the end; the records read so far, including the one that
    // hit the end, are kept.
    return !reader.overran();
}

} // namespace player
