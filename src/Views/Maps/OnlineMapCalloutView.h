#pragma once

#include "Model/Element/ContainerElement.h"
#include "Platform/UI/View.h"
#include "Views/Element/ElementView.h"

#include <memory>

namespace player {

// A speech bubble with a downward arrow holding the view of a container
// element: the callout of a map data view's selected pin. It takes its size
// from the container's view, `radius` beyond it at the top and sides and the
// arrow's height more below.
class OnlineMapCalloutView : public platform::View {
public:
    static constexpr double arrowWidth = 20;
    static constexpr double arrowHeight = 10;
    // Corner radius of the bubble and margin around the content.
    static constexpr double radius = 5;

    explicit OnlineMapCalloutView(std::shared_ptr<VerticalContainerElement> mainContainer);

    // Where the arrow's tip is, set by each drawing: the middle.
    double arrowX = 0;
    platform::Color calloutColor = platform::Color::white(1, 0.9);
    std::shared_ptr<VerticalContainerElement> containerElement;
    // The container element's view, or an empty one when it has none of the column kind.
    std::shared_ptr<ContainerElementView> containerView;

    void draw(platform::Painter& painter, const platform::Rect& rect) override;
    void layoutSubviews() override;
};

} // namespace player
