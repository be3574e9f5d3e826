#pragma once

#include "Model/Section/ImageMapSection.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <memory>

namespace player {

// One area of an image map: a clear rectangle dressed by the area's style.
class ImageMapAreaView : public platform::View {
public:
    explicit ImageMapAreaView(std::shared_ptr<ImageMapArea> area);

    std::shared_ptr<ImageMapArea> area;
};

// Axis labels only: these are node coordinates in thousandths, not sizes.
struct ImageMapExtent {
    int width = 0;
    int height = 0;
    bool operator==(const ImageMapExtent&) const = default;
};

// One route of an image map, laid over the box of its step nodes grown by nodeSize.
class ImageMapRouteView : public platform::View {
public:
    static constexpr double nodeSize = 15;

    explicit ImageMapRouteView(std::shared_ptr<ImageMapRoute> route);

    // A step without a node counts as 0; a route without steps gives 0 for all.
    ImageMapExtent max() const;
    ImageMapExtent min() const;

    void layoutSubviews() override;
    void draw(platform::Painter& painter, const platform::Rect& rect) override;

    std::shared_ptr<ImageMapRoute> route;
};

// The bubble shown beside a tapped area, with the area's image and text.
class ImageMapCalloutView : public platform::View {
public:
    enum class ArrowPosition { topLeft = 0, bottomLeft = 1, topRight = 2, bottomRight = 3 };
    static std::optional<ArrowPosition> arrowPositionFromRawValue(int raw);

    static constexpr double arrowWidth = 20;
    static constexpr double arrowHeight = 10;
    static constexpr double radius = 5;

    ImageMapCalloutView(std::shared_ptr<ImageMapAreaView> areaView, ArrowPosition arrowPosition);

    ArrowPosition arrowPosition() const { return arrowPosition_; }
    // Rebuilds the contents for the new side.
    void setArrowPosition(ArrowPosition position);
    // In the area view's coordinates.
    double arrowX() const { return arrowX_; }
    void setArrowX(double x);

    void layoutSubviews() override;
    void draw(platform::Painter& painter, const platform::Rect& rect) override;

    std::shared_ptr<ImageMapAreaView> areaView;
    platform::Color calloutColor = platform::Color::white(0, 0.9);
    std::shared_ptr<platform::View> containerView;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> label;

private:
    void setupSubviews();
    bool arrowOnTop() const;

    ArrowPosition arrowPosition_ = ArrowPosition::bottomLeft;
    double arrowX_ = 0;
};

} // namespace player
