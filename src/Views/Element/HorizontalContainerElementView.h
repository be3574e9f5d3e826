#pragma once

#include "Platform/UI/ScrollView.h"
#include "Views/Element/ElementView.h"

namespace player {

class HorizontalContainerElement;

// A row: its columns side by side from the left, each as tall as the row and
// as wide as its percentage of the row. When the percentages add up to more
// than 100 the columns sit on a strip that scrolls sideways only.
class HorizontalContainerElementView : public ContainerElementView, private platform::ScrollViewDelegate {
public:
    explicit HorizontalContainerElementView(std::shared_ptr<Element> element);
    HorizontalContainerElementView() = default;
    ~HorizontalContainerElementView() override;

    std::shared_ptr<HorizontalContainerElement> horizontalContainerElement() const;

    // The sum of the children's percentages, every child counted.
    static long totalWidth(const HorizontalContainerElement& row);

private:
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;

    // Kept only to clear its delegate; the view hierarchy owns it.
    std::weak_ptr<platform::ScrollView> scrollView_;
};

} // namespace player
