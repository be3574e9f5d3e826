#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/ImageMapSection.h"
#include "Platform/UI/ImageView.h"

namespace platform {
class GestureRecognizer;
}

namespace player {

// A picture shown as a map: a whole number of screen widths wide, scrolling
// sideways, with route views and tappable area views placed in thousandths of
// the picture, and at most one bubble callout.
class ImageMapSectionViewController : public SectionViewController {
public:
    explicit ImageMapSectionViewController(std::shared_ptr<Section> section = nullptr)
        : SectionViewController(std::move(section))
    {
    }

    std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
    void setImageView(std::shared_ptr<platform::ImageView> view) { imageView_ = std::move(view); }
    // None when the screen shows another kind of section.
    std::shared_ptr<ImageMapSection> imageMapSection() const
    {
        return std::dynamic_pointer_cast<ImageMapSection>(section);
    }

    void loadView() override;
    virtual void drawRoutes();
    virtual void drawAreas();
    // Targets of the tap recognisers.
    virtual void areaTapped(platform::GestureRecognizer& tapRecognizer);
    virtual void callAction(platform::GestureRecognizer& tapRecognizer);
    virtual void hideCallouts();

private:
    std::shared_ptr<platform::ImageView> imageView_;
};

} // namespace player
