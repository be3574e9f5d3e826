/*
 * Turns every collected builder line into constraints, in the order the lines were written.
 */
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace platform {

std::vector<std::shared_ptr<LayoutConstraint>> ConstraintMaker::build()
{
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    size_t count = 0;
    forEachLine([&](ConstraintDescription& line) { count += line.attributeCount(); });
    // Sized from the counts summed above before any line appends.
    out.reserve(count);
    forEachLine([&](ConstraintDescription& line) { line.build(out); });
    return out;
}

} // namespace platform
