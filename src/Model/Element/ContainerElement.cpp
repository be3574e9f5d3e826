/*
 * Decodes a container's children from the binary stream, choosing each child's class by its type
 * and letting that child decode itself, so nested containers recurse. A thread-local depth counter
 * bounds how deep that recursion may go. copyContainer copies the header and every child deeply,
 * and setAssociatedRowPosition passes a row to each child before taking it itself. The vertical
 * and horizontal kinds differ only in the class they copy into.
 */
#include "Model/Element/ContainerElement.h"

#include "Model/Element/CalculationElement.h"
#include "Model/Element/HtmlElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/PayPalCheckoutElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Element/VideoElement.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/ModelArena.h"

namespace player {

namespace {

// A new, undecoded element of the class built for `type`; none for kinds
// without an element class.
std::shared_ptr<Element> elementOfType(ElementType type)
{
    // A null result makes decode log the type as not implemented and fail.
    switch (type) {
    case ElementType::image: return makeRecord<ImageElement>();
    case ElementType::text: return makeRecord<TextElement>();
    case ElementType::textfield: return makeRecord<TextFieldElement>();
    case ElementType::line: return makeRecord<LineElement>();
    case ElementType::container: return makeRecord<VerticalContainerElement>();
    case ElementType::row: return makeRecord<HorizontalContainerElement>();
    case ElementType::calculator: return makeRecord<CalculationElement>();
    case ElementType::html: return makeRecord<HtmlElement>();
    case ElementType::switcher: return makeRecord<SwitchElement>();
    case ElementType::paypalCheckout: return makeRecord<PayPalCheckoutElement>();
    case ElementType::video: return makeRecord<VideoElement>();
    case ElementType::none:
    case ElementType::hr:
    case ElementType::combobox:
    case ElementType::infobutton:
    case ElementType::button:
    case ElementType::table:
    case ElementType::popup:
    case ElementType::bar:
        return nullptr;
    }
    return nullptr;
}

// Each thread keeps its own count, so decodes running on separate threads do not add to one
// another's depth.
thread_local int treeDepth = 0;

// The destructor lowers the depth on every return path, including early failures.
struct DepthScope {
    DepthScope() { ++treeDepth; }
    ~DepthScope() { --treeDepth; }
};

} // namespace

bool ContainerElement::decode(BinaryReader& reader)
{
    const DepthScope scope;
    // The depth is raised before the check, so a tree nested exactly maxTreeDepth deep still
    // decodes and one level more fails.
    if (treeDepth > maxTreeDepth) {
        LOG_ERROR(QStringLiteral("Element tree nested too deeply."));
        return false;
    }
    if (!Element::decode(reader))
        return false;
    // A single unsigned byte, so a container holds 0 to 255 children.
    const int count = reader.readUnsignedByte();
    childs.reserve(reader.reservable(count));
    for (int i = 0; i < count; ++i) {
        std::optional<ElementType> type =
            isContainer() ? ElementType::container : elementTypeFromRawValue(reader.readUnsignedByte());
        // Button is a recognized type but is rejected here as invalid data.
        if (!type || *type == ElementType::button) {
            LOG_ERROR(QStringLiteral("Element type not recognized."));
            return false;
        }
        auto child = elementOfType(*type);
        if (!child) {
            LOG_ERROR(QStringLiteral("Element type ") + caseName(*type) + QStringLiteral(" not implemented yet."));
            return false;
        }
        const bool decoded = child->decode(reader);
        // The child is kept even when its decode failed, and the whole decode then fails.
        childs.push_back(std::move(child));
        // Checking for overrun after each child stops a truncated stream at the first child it cut
        // short.
        if (!decoded || reader.overran())
            return false;
    }
    return true;
}

std::shared_ptr<Element> ContainerElement::copy() const
{
    auto element = std::make_shared<ContainerElement>();
    element->copyContainer(*this);
    return element;
}

void ContainerElement::copyContainer(const ContainerElement& source)
{
    copyHeader(source);
    // Clearing first makes copying into a non-empty container replace its children rather than add
    // to them.
    childs.clear();
    for (const auto& child : source.childs)
        childs.push_back(child->copy());
}

void ContainerElement::setAssociatedRowPosition(int row)
{
    // Children take the row first, then the container itself.
    for (const auto& child : childs)
        child->setAssociatedRowPosition(row);
    Element::setAssociatedRowPosition(row);
}

std::shared_ptr<Element> VerticalContainerElement::copy() const
{
    auto element = std::make_shared<VerticalContainerElement>();
    element->copyContainer(*this);
    return element;
}

std::shared_ptr<Element> HorizontalContainerElement::copy() const
{
    auto element = std::make_shared<HorizontalContainerElement>();
    element->copyContainer(*this);
    return element;
}

} // namespace player
