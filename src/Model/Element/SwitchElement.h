#pragma once

#include "Model/Element/ContainerElement.h"

#include <QString>
#include <optional>

namespace player {

// A container that shows one of its children (its states) at a time.
class SwitchElement : public ContainerElement {
public:
    // The container record, then the reference, the field and the initial value.
    bool decode(BinaryReader& reader) override;
    // Keeps the initial and current values, so copied rows start where the template does.
    std::shared_ptr<Element> copy() const override;

    std::optional<QString> field;
    std::optional<QString> reference;
    int8_t initialValue = 0;
    int8_t currentValue = 0;
};

} // namespace player
