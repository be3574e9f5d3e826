#pragma once

namespace platform {

// Priorities on the usual 1...1000 scale; 1000 must hold.
struct LayoutPriority {
    static constexpr float required = 1000;
    static constexpr float defaultHigh = 750;
    static constexpr float medium = 500;
    static constexpr float defaultLow = 250;
    static constexpr float fittingSizeLevel = 50;
};

} // namespace platform
