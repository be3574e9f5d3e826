#pragma once

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/TextAlignment.h"

#include <memory>

namespace platform::richtext {

// Main thread: has `text` laid out at `width` on a worker; the text takes
// that layout when it is done.
void layOutOnWorker(const std::shared_ptr<AttributedString::Text>& text, double width, TextAlignment alignment);

} // namespace platform::richtext
