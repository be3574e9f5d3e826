/*
 * Choices for how lines of text align and how overlong lines break.
 */
#pragma once

namespace platform {

enum class TextAlignment { left, center, right, justified, natural };

enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

} // namespace platform
