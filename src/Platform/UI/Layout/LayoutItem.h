#pragma once

#include <cstdint>

namespace platform {

class View;
class LayoutEngine;

// Something constraints can place: a view or a layout guide. Its position is
// solved relative to its owning view's superview (a view) or to its owning view (a guide).
class LayoutItem {
public:
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;
    // Leaves the engine that holds its record, so that no engine keeps a pointer to it.
    virtual ~LayoutItem();

    // The view itself, or the view that owns the guide. Plain fields rather than
    // virtual calls: they are read while views are being torn down.
    View* owningView() const { return owner_; }
    bool isGuide() const { return guide_; }

protected:
    LayoutItem(View* owner, bool guide) : owner_(owner), guide_(guide) {}

private:
    friend class LayoutEngine;
    friend class View;
    // The engine that gave the item solver variables, and its record there.
    View* owner_;
    bool guide_;
    LayoutEngine* engine_ = nullptr;
    uint32_t record_ = 0;
};

} // namespace platform
