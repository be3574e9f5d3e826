#pragma once

#include "Platform/UI/AR/ARAnnotation.h"

#include <cstdint>
#include <memory>

namespace player {

// The annotation of one record of an AR map data view: no identifier, no
// title, the record's place and its position in the collection.
class ARMapAnnotation : public platform::ARAnnotation {
public:
    // None when the look-around view refuses the place.
    static std::shared_ptr<ARMapAnnotation> make(int64_t index, const platform::Location& location);

    const int64_t index = 0;

private:
    ARMapAnnotation(int64_t index, const platform::Location& location);
};

} // namespace player
