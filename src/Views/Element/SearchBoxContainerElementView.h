#pragma once

#include "Model/Element/SearchBoxContainerElement.h"
#include "Platform/UI/Controls/TextField.h"
#include "Protocols/ActionableRoles.h"
#include "Views/Element/VerticalContainerElementView.h"

#include <QHash>

namespace player {

class TextFieldElementView;

// A column that gathers what is typed into its first text field and which of
// its switches are on, and on a filter action narrows the current collection
// with its filters filled from those values (or shows no records when nothing
// was entered).
class SearchBoxContainerElementView : public VerticalContainerElementView,
                                      public SearchBoxActionable,
                                      private platform::TextFieldDelegate {
public:
    explicit SearchBoxContainerElementView(std::shared_ptr<Element> element);
    ~SearchBoxContainerElementView() override;

    std::shared_ptr<SearchBoxContainerElement> searchBoxContainerElement() const;
    const std::shared_ptr<TextFieldElementView>& textFieldElementView() const { return textFieldElementView_; }
    const QHash<QString, QString>& elementValues() const { return elementValues_; }

    // Records the text under the text field's reference; an empty one removes it.
    void fieldChange(const std::optional<QString>& text);
    // A switch inside changed: "1" under its reference when on, else removed; then the search runs.
    void switchChanged(const std::optional<QString>& reference, std::optional<long long> value);
    // The element's filters prepared with the gathered values.
    CollectionFilterList buildFilters() const;

    // Filter actions run the search; any other kind runs as for every element.
    void handle(const std::shared_ptr<Action>& action) override;

    void willMoveToWindow(platform::View* newWindow) override;
    void didMoveToWindow() override;

private:
    bool textFieldShouldReturn(platform::TextField& field) override;
    bool textFieldShouldEndEditing(platform::TextField& field) override;
    bool textFieldShouldChangeCharacters(platform::TextField& field, int start, int length,
                                         const QString& replacement) override;

    std::shared_ptr<TextFieldElementView> textFieldElementView_;
    QHash<QString, QString> elementValues_;
};

} // namespace player
