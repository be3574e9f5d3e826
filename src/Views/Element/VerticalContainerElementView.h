#pragma once

#include "Views/Element/ElementView.h"

namespace player {

class VerticalContainerElement;

// A column: the children's views stacked top to bottom without gaps inside a
// content view, each as wide as its percentage of the column and placed left,
// centred or right; the stacked block sits at the top, middle or bottom of the
// column. The column never cuts the block short; its holder gives its size.
class VerticalContainerElementView : public ContainerElementView {
public:
    explicit VerticalContainerElementView(std::shared_ptr<Element> element);
    // No element and no content view.
    VerticalContainerElementView() = default;

    std::shared_ptr<VerticalContainerElement> verticalContainerElement() const;
};

// The view of a bar: laid out exactly as a column.
class BarElementView : public VerticalContainerElementView {
public:
    using VerticalContainerElementView::VerticalContainerElementView;
};

} // namespace player
