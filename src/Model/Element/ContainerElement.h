#pragma once

#include "Model/Element/Element.h"
#include "Utils/RecordList.h"

namespace player {

// An element holding an ordered list of children, which it owns.
class ContainerElement : public Element {
public:
    // Reads the header, the child count and the children. False when a child
    // could not be read: the file has no record lengths, so nothing after it
    // can be read in step.
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;
    void setAssociatedRowPosition(int row) override;

    bool hasChilds() const { return !childs.empty(); }

    // Far deeper than any screen lays out; a file nesting deeper is damaged or
    // hostile, and reading it on would exhaust the stack.
    static constexpr int maxTreeDepth = 64;

    RecordList<Element> childs;

protected:
    bool hasContentAlignment() const override { return true; }
    // Header and deep copies of the children.
    void copyContainer(const ContainerElement& source);
};

// A column: children stacked top to bottom, each behind its kind byte.
class VerticalContainerElement : public ContainerElement {
public:
    std::shared_ptr<Element> copy() const override;
};

// A row: columns side by side, with no kind byte in front of them.
class HorizontalContainerElement : public ContainerElement {
public:
    std::shared_ptr<Element> copy() const override;
    bool isContainer() const override { return true; }
};

} // namespace player
