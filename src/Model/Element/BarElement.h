#pragma once

#include "Model/Element/ContainerElement.h"

#include <QString>
#include <optional>

namespace player {

// A named column that sections show above or below their content.
class BarElement : public VerticalContainerElement {
public:
    // The column record, then the name; the name is not read when the column fails.
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    std::optional<QString> name;
};

} // namespace player
