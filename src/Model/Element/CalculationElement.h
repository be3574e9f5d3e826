#pragma once

#include "Model/Element/TextElement.h"

namespace player {

// A text element showing the sum of a numeric collection field.
class CalculationElement : public TextElement {
public:
    enum class Operator { distanceTo = 0, sum = 1 };

    // The complete text record, then the operator and the field.
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    Operator calcOperator = Operator::sum;
    std::optional<QString> field;
};

} // namespace player
