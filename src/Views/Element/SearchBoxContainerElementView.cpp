/*
 * Finds the text field element view inside, becomes its text field's delegate and pins it to its
 * holder's full width. Each keystroke and each end of editing records the field's text in
 * elementValues_ under the field's reference; switchChanged records switches the same way and then
 * runs a filter action. handle, for a filter action, closes the keyboard, prepares the element's
 * filters with elementValues_ and sets them on the current collection, or starts search mode when
 * none came out. The view subscribes to filter actions while in a window and unsubscribes on
 * leaving one and when destroyed.
 */
#include "Views/Element/SearchBoxContainerElementView.h"

#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/TextFieldElementView.h"

#include <algorithm>
#include <iterator>

namespace player {

SearchBoxContainerElementView::SearchBoxContainerElementView(std::shared_ptr<Element> element)
    : VerticalContainerElementView(std::move(element))
{
    auto field = subviewOf<TextFieldElementView>(*this);
    // Without a text field no delegate is set, and only switches feed elementValues_.
    if (!field)
        return;
    field->textField().setDelegate(this);
    textFieldElementView_ = field;
    // The field spans its holder's width in place of its percentage; it keeps
    // its place in the stack, so the children above and below keep theirs.
    platform::View* holder = field->superview();
    if (!holder)
        return;
    const auto& siblings = holder->subviews();
    const auto it = std::find(siblings.begin(), siblings.end(), field);
    // A field first among its siblings is pinned to the holder's top. Only a field that is last
    // also pins the holder's bottom.
    platform::View* above = it != siblings.begin() && it != siblings.end() ? std::prev(it)->get() : nullptr;
    const bool last = it != siblings.end() && std::next(it) == siblings.end();
    field->remakeConstraints([&](platform::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(above ? above->bottomAnchor() : holder->topAnchor());
        if (last)
            make.bottom().equalToSuperview();
    });
}

bool SearchBoxContainerElementView::textFieldShouldReturn(platform::TextField& field)
{
    // Return closes the keyboard, as for any text field element; it runs no search.
    field.resignFirstResponder();
    return true;
}

SearchBoxContainerElementView::~SearchBoxContainerElementView()
{
    // The delegate is cleared only while it is still this view. Unsubscribing here covers a view
    // destroyed while still in a window.
    if (textFieldElementView_ && textFieldElementView_->textField().delegate() == this)
        textFieldElementView_->textField().setDelegate(nullptr);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

std::shared_ptr<SearchBoxContainerElement> SearchBoxContainerElementView::searchBoxContainerElement() const
{
    return std::dynamic_pointer_cast<SearchBoxContainerElement>(element());
}

void SearchBoxContainerElementView::fieldChange(const std::optional<QString>& text)
{
    if (!textFieldElementView_)
        return;
    auto field = textFieldElementView_->textFieldElement();
    if (!field || !field->reference)
        return;
    // Empty or absent text removes the key: typing "ab" and then deleting both letters leaves no
    // entry, so the field drops out of the filters.
    if (text && !text->isEmpty())
        elementValues_.insert(*field->reference, *text);
    else
        elementValues_.remove(*field->reference);
}

void SearchBoxContainerElementView::switchChanged(const std::optional<QString>& reference,
                                                  std::optional<long long> value)
{
    if (!reference)
        return;
    // Any value other than 1, none included, counts as off.
    if (value == 1)
        elementValues_.insert(*reference, QStringLiteral("1"));
    else
        elementValues_.remove(*reference);
    // A switch runs the search at once, whereas typing only records the text.
    handle(std::make_shared<Action>(ActionType::filter, std::nullopt));
}

CollectionFilterList SearchBoxContainerElementView::buildFilters() const
{
    CollectionFilterList filters;
    auto searchBox = searchBoxContainerElement();
    // With nothing gathered, the list stays empty even when the element has filters, and handle
    // then starts search mode. A filter whose prepare gives null is left out.
    if (elementValues_.isEmpty() || !searchBox)
        return filters;
    for (const auto& filter : searchBox->filters) {
        if (!filter)
            continue;
        if (auto prepared = filter->prepare(elementValues_))
            filters.push_back(prepared);
    }
    return filters;
}

void SearchBoxContainerElementView::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType != ActionType::filter) {
        VerticalContainerElementView::handle(action);
        return;
    }
    if (textFieldElementView_)
        textFieldElementView_->textField().resignFirstResponder();
    auto collection = CollectionManager::current();
    if (!collection)
        return;
    const auto filters = buildFilters();
    // With two filters of which one prepares, only that one is set; with none, search mode starts
    // instead.
    if (!filters.empty())
        collection->setFilters(filters);
    else
        collection->startSearchMode();
}

bool SearchBoxContainerElementView::textFieldShouldEndEditing(platform::TextField& field)
{
    fieldChange(field.text());
    return true;
}

bool SearchBoxContainerElementView::textFieldShouldChangeCharacters(platform::TextField& field, int start, int length,
                                                                    const QString& replacement)
{
    // No text yet counts as empty, so that the first character is kept.
    QString next = field.text().value_or(QString());
    // The text the field will hold after the edit: "cat" with start 1, length 1 and replacement
    // "o" records "cot". Returning true lets the edit through.
    next.replace(start, length, replacement);
    fieldChange(next);
    return true;
}

void SearchBoxContainerElementView::willMoveToWindow(platform::View* newWindow)
{
    VerticalContainerElementView::willMoveToWindow(newWindow);
    // Leaving a window ends the subscription, so a view off screen hears no filter actions.
    if (!newWindow)
        ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

void SearchBoxContainerElementView::didMoveToWindow()
{
    VerticalContainerElementView::didMoveToWindow();
    // shared_from_this needs the view to be owned by a shared_ptr by the time it enters a window.
    if (window())
        ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                                  {ActionType::filter});
}

} // namespace player
