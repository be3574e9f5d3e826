#pragma once

#include "Model/Element/CalculationElement.h"
#include "Utils/Decimal.h"
#include "Views/Element/TextElementView.h"

namespace player {

// The sum of a numeric field over every record of the current collection,
// shown as a text. It has no background fill and takes no taps.
class CalculationElementView : public TextElementView {
public:
    explicit CalculationElementView(std::shared_ptr<Element> element);

    std::shared_ptr<CalculationElement> calculationElement() const;
    // Keeps the label as it is while no collection is current or no field is named.
    void reloadText() override;

    // The sum as the decimal its terms add up to, with one digit after the
    // point for whole numbers ("12.0", "2.5", "0.3" for 0.1 + 0.2).
    static QString formatSum(const Decimal& sum);
};

} // namespace player
