#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Point.h"

#include <vector>

namespace platform {

// Colours spread along the line from startPoint to endPoint, both in the unit
// square of the painted area ((0, 0) top left, (1, 1) bottom right). Without
// locations the colours are spread evenly.
struct LinearGradient {
    std::vector<Color> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

    bool operator==(const LinearGradient& o) const = default;

    // The stop positions actually used: the given locations when there is one per colour.
    std::vector<double> effectiveLocations() const
    {
        if (locations.size() == colors.size())
            return locations;
        std::vector<double> out;
        const auto n = colors.size();
        for (size_t i = 0; i < n; ++i)
            out.push_back(n > 1 ? double(i) / double(n - 1) : 0.0);
        return out;
    }
};

} // namespace platform
