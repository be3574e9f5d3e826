#pragma once

#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

#include <memory>

namespace player {

// The nearest ancestor of `view` (never the view itself) of class T.
template <class T>
T* superviewOf(const platform::View& view)
{
    for (platform::View* v = view.superview(); v; v = v->superview())
        if (auto* match = dynamic_cast<T*>(v))
            return match;
    return nullptr;
}

// The first descendant of `view` (never the view itself) of class T, depth
// first: a matching view inside the first subview wins over a later subview.
template <class T>
std::shared_ptr<T> subviewOf(const platform::View& view)
{
    for (const auto& child : view.subviews()) {
        if (auto match = std::dynamic_pointer_cast<T>(child))
            return match;
        if (auto inner = subviewOf<T>(*child))
            return inner;
    }
    return nullptr;
}

// The first screen controller on the responder chain from `view`; null when the chain ends first.
inline platform::ViewController* viewControllerOf(const platform::View& view)
{
    for (platform::Responder* r = view.nextResponder(); r; r = r->nextResponder())
        if (auto* controller = dynamic_cast<platform::ViewController*>(r))
            return controller;
    return nullptr;
}

} // namespace player
