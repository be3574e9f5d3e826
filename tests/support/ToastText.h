#pragma once

#include "Platform/UI/Label.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/View.h"

#include <QString>

namespace testsupport {

// The words of the toast shown over `view`; empty while none shows.
inline QString toastText(const platform::View* view)
{
    const platform::View* toast = platform::Toast::current(view);
    if (!toast)
        return QString();
    for (const auto& child : toast->subviews())
        if (auto* label = dynamic_cast<platform::Label*>(child.get()))
            return label->text();
    return QString();
}

} // namespace testsupport
