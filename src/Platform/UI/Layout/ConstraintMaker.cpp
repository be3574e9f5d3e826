#include "Platform/UI/Layout/ConstraintMaker.h"

namespace platform {

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::build()
{
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    for (auto& line : lines_) {
        auto made = line.build();
        out.insert(out.end(), made.begin(), made.end());
    }
    return out;
}

} // namespace platform
