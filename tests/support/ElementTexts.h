#pragma once

#include "Views/Element/TextElementView.h"

#include <QString>

namespace testsupport {

// The text of the first text view found under the view, depth first.
inline QString firstText(const platform::View& view)
{
    if (auto* text = dynamic_cast<const player::TextElementView*>(&view))
        return text->label().text();
    for (const auto& child : view.subviews())
        if (QString found = firstText(*child); !found.isEmpty())
            return found;
    return {};
}

} // namespace testsupport
