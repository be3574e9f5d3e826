/*
 * The view shows at most one child view, chosen by an integer state held in the shared element's
 * currentValue. At construction and in reloadContent the state comes from the bound record through
 * recordState. Set actions arrive from ActionManager only while the view is in a window:
 * didMoveToWindow subscribes, and willMoveToWindow and the destructor unsubscribe. handle parses
 * "{reference} n" and passes n to changeState, which swaps the child through replaceChild,
 * remeasures the rows, reports to an enclosing search box and runs the switch's action.
 */
#include "Views/Element/SwitchElementView.h"

#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/SearchBoxContainerElementView.h"

#include <QRegularExpression>

namespace player {

SwitchElementView::SwitchElementView(std::shared_ptr<Element> element) : ContainerElementView(std::move(element))
{
    auto switcher = switchElement();
    if (!switcher)
        return;
    // A bound switch whose field holds no integer starts at state 0, not at initialValue, because
    // recordState turns a missing value into 0. Example: initialValue 1 with a field reading 0
    // gives index 0; with no field bound it gives 1.
    const long long index = recordState().value_or(switcher->initialValue);
    // The state names the child shown, so that a request for the initial
    // value is not taken as no change while the record shows another child.
    switcher->currentValue = static_cast<int8_t>(index);
    // The height is kept at least the shown child's only when a child was added, so front() is
    // never asked of an empty subview list here.
    if (showChild(index)) {
        makeConstraints([this](platform::ConstraintMaker& make) {
            make.height().greaterThanOrEqualTo(subviews().front()->heightAnchor());
        });
    }
}

SwitchElementView::~SwitchElementView()
{
    // Unsubscribes by address, because no shared pointer to this view can be made while it is
    // being destroyed.
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

std::shared_ptr<SwitchElement> SwitchElementView::switchElement() const
{
    // Null when the element is not a SwitchElement; most callers then do nothing.
    return std::dynamic_pointer_cast<SwitchElement>(element());
}

std::optional<long long> SwitchElementView::recordState() const
{
    auto switcher = switchElement();
    // An empty field name counts as no binding, so reloadContent leaves such a switch alone except
    // for reloading its child.
    if (!switcher || !switcher->field || switcher->field->isEmpty())
        return std::nullopt;
    auto collection = CollectionManager::current();
    if (!collection)
        return std::nullopt;
    std::optional<long long> state;
    // The read runs inside readOwnRecord, as the record reads in these views do, and state stays
    // absent if that never calls back. A field without an integer value counts as state 0.
    readOwnRecord([&] { state = collection->intValue(*switcher->field).value_or(0); });
    return state;
}

void SwitchElementView::reloadContent()
{
    auto switcher = switchElement();
    const auto state = recordState();
    // Example: state 2 and currentValue 2 with a child shown falls through to a plain reload of
    // that child. The same numbers with no child shown retry the swap.
    if (switcher && state && (static_cast<int8_t>(*state) != switcher->currentValue || subviews().empty())) {
        replaceChild(*state);
        // Only this row is remeasured, since a reload concerns this row's record alone.
        rowContentResized();
        return;
    }
    // The same child for another record still shows that record's fields.
    if (!subviews().empty())
        if (auto* shown = dynamic_cast<ElementView*>(subviews().front().get()))
            shown->reloadContent();
}

bool SwitchElementView::replaceChild(long long index)
{
    // The state is stored even when the index has no child, so a repeated request for the same
    // index is then ignored by changeState.
    switchElement()->currentValue = static_cast<int8_t>(index);
    // Every subview is removed, last first, before the new child is added.
    while (!subviews().empty())
        subviews().back()->removeFromSuperview();
    return showChild(index);
}

bool SwitchElementView::showChild(long long index)
{
    auto switcher = switchElement();
    // An index outside the states shows nothing.
    if (!switcher || index < 0 || index >= static_cast<long long>(switcher->childs.size()))
        return false;
    auto view = ownRecordChildView(switcher->childs[static_cast<size_t>(index)]);
    if (!view)
        return false;
    addSubview(view);
    // The child fills the switch, so the switch's size follows it.
    view->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    return true;
}

void SwitchElementView::changeState(std::optional<long long> value)
{
    auto switcher = switchElement();
    // An unparsable number arrives here as absent, and the state already shown is not a change:
    // neither gives a report or an action.
    if (!value || !switcher || *value == switcher->currentValue)
        return;
    const bool shown = replaceChild(*value);
    // A set reaches the switch in every row, also those that wait for reuse.
    everyRowContentResized();
    // When the new state has no child, the switch stays empty, and no report or action follows.
    if (!shown)
        return;
    setAlpha(1.0);

    if (auto* searchBox = superviewOf<SearchBoxContainerElementView>(*this))
        searchBox->switchChanged(switcher->reference, *value);

    auto action = switcher->action;
    // Example: parameter "count {self}" with value 3 becomes "count 3"; every occurrence of
    // "{self}" is replaced.
    if (action && action->parameter && action->parameter->contains(QStringLiteral("{self}"))) {
        QString parameter = *action->parameter;
        action = Action::withParameter(*action, parameter.replace(QStringLiteral("{self}"), QString::number(*value)));
    }
    // A set reaches the switch of every row: each runs its action on its own
    // record, and the record the user is on stays current.
    readOwnRecord([&] { ElementView::handle(action); });
}

void SwitchElementView::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType != ActionType::set) {
        ElementView::handle(action);
        return;
    }
    auto switcher = switchElement();
    // A parameter must hold a plain space before it is split, so one separated only by a tab or
    // another space character stops here.
    if (!switcher || !action->parameter || !action->parameter->contains(u' ') || !switcher->reference)
        return;
    // Blanks, tabs and the other spaces separate; line breaks don't.
    static const QRegularExpression separator(QStringLiteral("[\\t\\p{Zs}]"));
    const QStringList parts = action->parameter->split(separator);
    // Example: reference "mode" and parameter "{mode} 2" split into "{mode}" and "2", giving state
    // 2. "{mode}  2" with two blanks splits into three parts and is ignored.
    if (parts.size() != 2 || parts[0] != u'{' + *switcher->reference + u'}')
        return;
    bool ok = false;
    // Base 10 with an optional sign: "x" gives absent and no change, while "-1" gives a state with
    // no child.
    const long long value = parts[1].toLongLong(&ok, 10);
    changeState(ok ? std::optional<long long>(value) : std::nullopt);
}

void SwitchElementView::willMoveToWindow(platform::View* newWindow)
{
    ContainerElementView::willMoveToWindow(newWindow);
    // Leaving the window ends the subscription, so a switch off screen no longer takes set
    // actions.
    if (!newWindow)
        ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

void SwitchElementView::didMoveToWindow()
{
    ContainerElementView::didMoveToWindow();
    // The subscription takes only set actions.
    if (window())
        ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                                  {ActionType::set});
}

} // namespace player
