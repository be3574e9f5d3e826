#pragma once

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <memory>

namespace platform {

class AnnotationView;

// The bubble a selected annotation view shows above itself: the annotation's
// title, below it the detail accessory view or else the subtitle, and the
// left and right accessory views at the sides. A subview of its annotation
// view, placed and sized by constraints.
class CalloutView : public View {
public:
    static constexpr double arrowHeight = 10;
    static constexpr double arrowWidth = 20;
    static constexpr double cornerRadius = 8;
    static constexpr double padding = 10;
    static constexpr double maximumWidth = 320;
    // How far inside the map's sides the bubble keeps.
    static constexpr double mapInset = 4;

    CalloutView();

    const std::shared_ptr<Label>& titleLabel() const { return title_; }
    const std::shared_ptr<Label>& subtitleLabel() const { return subtitle_; }

    void draw(Painter& painter, const Rect& rect) override;

private:
    friend class AnnotationView;
    // Takes the texts and accessories of the annotation view again.
    void reload(AnnotationView& owner);

    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> subtitle_;
    std::vector<std::shared_ptr<View>> placed_;
};

} // namespace platform
