/*
 * Decodes a calculation as a text record followed by an operator byte and a field name, and copies
 * all three parts.
 */
#include "Model/Element/CalculationElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool CalculationElement::decode(BinaryReader& reader)
{
    if (!TextElement::decode(reader))
        return false;
    // A byte of 0 gives distanceTo, and any other value, 1 or 7 alike, gives sum.
    calcOperator = reader.readByte() == 0 ? Operator::distanceTo : Operator::sum;
    field = reader.readString();
    return true;
}

std::shared_ptr<Element> CalculationElement::copy() const
{
    auto element = std::make_shared<CalculationElement>();
    element->copyText(*this);
    element->calcOperator = calcOperator;
    element->field = field;
    return element;
}

} // namespace player
