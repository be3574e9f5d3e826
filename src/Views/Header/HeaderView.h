#pragma once

#include "Model/Header/Header.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layout/Constraint.h"

#include <memory>

namespace player {

// A section's header picture, as wide as its container and as high as the
// picture's proportions ask. A grey wheel turns until the picture has been
// asked for; a header without a picture shows none.
class HeaderView : public platform::ImageView {
public:
    explicit HeaderView(std::shared_ptr<Header> header);

    const std::shared_ptr<Header>& header() const { return header_; }

    // Tells the container when the header's size changed: it decides from it what to cut off.
    void layoutSubviews() override;

private:
    void pictureArrived(bool success, const std::shared_ptr<const platform::Image>& image);

    std::shared_ptr<Header> header_;
    std::shared_ptr<platform::Constraint> aspectConstraint_;
    platform::Size laidOutSize_;
    // Tells a late answer whether the view still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace player
