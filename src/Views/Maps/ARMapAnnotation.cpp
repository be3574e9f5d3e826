/*
 * Makes look-around annotations for record places, keeping each record's collection index.
 */
#include "Views/Maps/ARMapAnnotation.h"

namespace player {

ARMapAnnotation::ARMapAnnotation(int64_t index, const platform::Location& location)
    : platform::ARAnnotation(std::nullopt, std::nullopt, location), index(index)
{
}

std::shared_ptr<ARMapAnnotation> ARMapAnnotation::make(int64_t index, const platform::Location& location)
{
    // The constructor is private, so make is the only way to build one; a refused place yields
    // null.
    if (!acceptsLocation(location))
        return nullptr;
    return std::shared_ptr<ARMapAnnotation>(new ARMapAnnotation(index, location));
}

} // namespace player
