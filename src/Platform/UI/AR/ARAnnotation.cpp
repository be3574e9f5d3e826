#include "Platform/UI/AR/ARAnnotation.h"

#include <cmath>

namespace platform {

ARAnnotation::ARAnnotation(std::optional<QString> identifier, std::optional<QString> title, const Location& location)
    : identifier_(std::move(identifier)), title_(std::move(title)), location_(location)
{
}

bool ARAnnotation::acceptsLocation(const Location& location)
{
    // Comparisons are false for NaN, so a position that is not a number fails too.
    return location.latitude >= -90 && location.latitude <= 90 && location.longitude >= -180
           && location.longitude <= 180;
}

std::shared_ptr<ARAnnotation> ARAnnotation::make(std::optional<QString> identifier, std::optional<QString> title,
                                                 const Location& location)
{
    if (!acceptsLocation(location))
        return nullptr;
    return std::shared_ptr<ARAnnotation>(new ARAnnotation(std::move(identifier), std::move(title), location));
}

} // namespace platform
