/*
 * Four edge distances, zero by default, compared member by member.
 */
#pragma once

namespace platform {

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr bool operator==(const EdgeInsets& o) const = default;
};

} // namespace platform
