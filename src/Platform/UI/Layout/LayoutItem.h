#pragma once

#include <cstdint>

namespace platform {

class View;
class LayoutEngine;

// Something constraints can place: a view or a layout guide. Its position is
// solved relative to its owning view's superview (a view) or to its owning view (a guide).
class LayoutItem {
public:
    LayoutItem() = default;
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;
    virtual ~LayoutItem() = default;

    // The view itself, or the view that owns the guide.
    virtual View* owningView() const = 0;
    virtual bool isGuide() const = 0;

private:
    friend class LayoutEngine;
    friend class View;
    // The engine that gave the item solver variables, and its record there.
    LayoutEngine* engine_ = nullptr;
    uint32_t record_ = 0;
};

} // namespace platform
