#include "Platform/UI/Layout/ConstraintMaker.h"

namespace platform {

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::build()
{
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    size_t count = 0;
    for (auto& line : lines_)
        count += line.attributeCount();
    out.reserve(count);
    for (auto& line : lines_)
        line.build(out);
    return out;
}

} // namespace platform
