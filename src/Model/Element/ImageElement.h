#pragma once

#include "Model/Element/Element.h"

#include <QString>
#include <optional>

namespace player {

// A picture: an image resource named by `ref`, a collection field, or a
// variable holding a local file name.
class ImageElement : public Element {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    std::optional<QString> ref;
    SourceType sourceType = SourceType::res;
    int32_t refreshTime = 0;
};

} // namespace player
