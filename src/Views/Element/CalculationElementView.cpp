#include "Views/Element/CalculationElementView.h"

#include "Constants/Constants.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Utils/RoundedSum.h"

#include <cmath>

namespace player {

CalculationElementView::CalculationElementView(std::shared_ptr<Element> element)
    : TextElementView(PlainTag{}, std::move(element))
{
    setAlignment();
    observe(Constants::Notifications::setAction, [this] { reloadText(); });
    reloadText();
}

std::shared_ptr<CalculationElement> CalculationElementView::calculationElement() const
{
    return std::dynamic_pointer_cast<CalculationElement>(element());
}

void CalculationElementView::reloadText()
{
    auto collection = CollectionManager::current();
    auto calculation = calculationElement();
    if (!collection || !calculation || !calculation->field)
        return;
    const QString sum = formatSum(collection->sum(*calculation->field).value_or(0));
    if (sum == label().text())
        return;
    label().setText(sum);
    everyRowContentResized();
}

QString CalculationElementView::formatSum(double sum)
{
    sum = roundedSum(sum);
    // Beyond 2^53 whole numbers are no longer exact; the exponent form reads better there.
    if (std::isfinite(sum) && sum == std::floor(sum) && std::fabs(sum) < 1e16)
        return QString::number(sum, 'f', 1);
    return QString::number(sum, 'g', QLocale::FloatingPointShortest);
}

} // namespace player
