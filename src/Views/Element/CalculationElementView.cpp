/*
 * Shows the current collection's sum of the element's field and reloads it each time the setAction
 * notification fires.
 */
#include "Views/Element/CalculationElementView.h"

#include "Constants/Constants.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"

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
    // A field with no sum shows as zero.
    const QString sum = formatSum(collection->sum(*calculation->field).value_or(Decimal()));
    // An unchanged text skips both the label update and the remeasuring of every row in the list.
    if (sum == label().text())
        return;
    label().setText(sum);
    // Every row is remeasured, since each one shows the same collection-wide sum.
    everyRowContentResized();
}

QString CalculationElementView::formatSum(const Decimal& sum)
{
    return sum.toString(1);
}

} // namespace player
