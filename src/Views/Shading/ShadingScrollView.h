#pragma once

#include "Model/Shading/Shading.h"
#include "Platform/UI/ScrollView.h"

#include <memory>

namespace player {

// A scroll view painted like a ShadingView: every type is painted by draw,
// and assigning a shading does not repaint by itself.
class ShadingScrollView : public platform::ScrollView {
public:
    explicit ShadingScrollView(const std::shared_ptr<GradientShading>& shading);
    explicit ShadingScrollView(const platform::Rect& frame);

    const std::shared_ptr<GradientShading>& shading() const { return shading_; }
    void setShading(std::shared_ptr<GradientShading> shading) { shading_ = std::move(shading); }

    void draw(platform::Painter& painter, const platform::Rect& rect) override;

private:
    std::shared_ptr<GradientShading> shading_;
};

} // namespace player
