/*
 * Paints a scroll view's background from its shading through the shared painting routine. The
 * shading constructor leaves the background colour untouched, while the frame constructor clears
 * it.
 */
#include "Views/Shading/ShadingScrollView.h"

#include "Views/Shading/ShadingPainting.h"

namespace player {

ShadingScrollView::ShadingScrollView(const std::shared_ptr<GradientShading>& shading) : shading_(shading) {}

ShadingScrollView::ShadingScrollView(const platform::Rect& frame) : platform::ScrollView(frame)
{
    setBackgroundColor(platform::Color::clear());
}

void ShadingScrollView::draw(platform::Painter& painter, const platform::Rect& rect)
{
    paintShading(painter, rect, shading_.get());
}

} // namespace player
