#pragma once

#include <compare>

namespace platform {

// A row of a table: its section and its place within the section, ordered by
// section first.
struct IndexPath {
    int section = 0;
    int row = 0;

    constexpr IndexPath() = default;
    constexpr IndexPath(int row, int section) : section(section), row(row) {}

    constexpr auto operator<=>(const IndexPath&) const = default;
};

} // namespace platform
