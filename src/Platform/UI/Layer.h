#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/LinearGradient.h"
#include "Platform/UI/Size.h"

#include <optional>

namespace platform {

class View;

// The look a view gets without drawing code: background, gradient, rounded
// corners, border and shadow. Every change asks the owning view to be painted again.
class Layer {
public:
    explicit Layer(View* owner) : owner_(owner) {}
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    // Absent: the border is not drawn.
    const std::optional<Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> color);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Clips the view's content and subviews to its (rounded) bounds; the same flag as View::clipsToBounds.
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    bool hasShadow() const { return shadowColor_ && shadowOpacity_ > 0 && shadowColor_->alpha > 0; }

    const std::optional<LinearGradient>& gradient() const { return gradient_; }
    void setGradient(std::optional<LinearGradient> gradient);

private:
    void changed();

    View* owner_;
    std::optional<Color> backgroundColor_;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_ = Color::black();
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::optional<Color> shadowColor_ = Color::black();
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    double shadowOpacity_ = 0;
    std::optional<LinearGradient> gradient_;
};

} // namespace platform
