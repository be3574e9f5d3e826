#pragma once

#include <QString>
#include <optional>

namespace player {

// Roles a subscriber (Actionable) may take on besides its own handling; the
// dispatcher asks for them with dynamic_cast.

// Data-view screens: while any is subscribed to back, back goes to them alone.
class DataViewActionable {
public:
    virtual ~DataViewActionable() = default;
};

// Search boxes: filter reaches them before every other subscriber.
class SearchBoxActionable {
public:
    virtual ~SearchBoxActionable() = default;
};

// Text fields: their text fills the placeholders of text messages and the
// query of submitted addresses, under the reference of their element.
class TextEntryActionable {
public:
    virtual ~TextEntryActionable() = default;
    // The reference of the field's element; none without element or reference.
    virtual std::optional<QString> entryReference() const = 0;
    // What the field holds; none when its text is absent.
    virtual std::optional<QString> entryText() const = 0;
};

// Data-view section screens: the view action shows one of their data views.
class DataViewSectionActionable {
public:
    virtual ~DataViewSectionActionable() = default;
    // Shows the data view of that id at the current record, when the section has one.
    virtual void push(const std::optional<QString>& dataViewId) = 0;
    // Something is opened from the screen on top: when it shows one record,
    // that record is the user's choice.
    virtual void chooseShownRecord() {}
};

} // namespace player
