#pragma once

#include "Model/Element/CalculationElement.h"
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

    // The shortest decimal form that reads back as the same value, with one
    // digit after the point for whole numbers ("12.0", "2.5", "0.30000000000000004").
    static QString formatSum(double sum);
};

} // namespace player
