#pragma once

#include "Platform/UI/Layout/LayoutAnchor.h"
#include "Platform/UI/Layout/LayoutItem.h"
#include "Platform/UI/Rect.h"

namespace platform {

// A rectangle inside a view that constraints can refer to without a view of its own.
//   safeArea:    the owner's bounds less its safe-area insets, kept by the engine;
//   contentArea: a scroll view's scrollable area, starting at the owner's origin and
//                as large as the constraints on it make it;
//   plain:       placed only by constraints.
class LayoutGuide : public LayoutItem {
public:
    enum class Kind { plain, safeArea, contentArea };

    LayoutGuide(View* owner, Kind kind) : LayoutItem(owner, true), kind_(kind) {}

    Kind kind() const { return kind_; }

    // In the owner's coordinates, as the last layout pass left it.
    const Rect& layoutFrame() const { return frame_; }

    LayoutAnchor anchor(LayoutAttribute a) { return {this, a}; }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }

private:
    friend class LayoutEngine;
    Kind kind_;
    Rect frame_;
};

} // namespace platform
