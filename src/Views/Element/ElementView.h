#pragma once

#include "Model/Element/Element.h"
#include "Platform/UI/Table/TableViewStyles.h"
#include "Platform/UI/View.h"
#include "Protocols/Actionable.h"

#include <functional>
#include <memory>

namespace player {

class ContainerElement;

// The view of one element: paints the element's background shading, runs its
// action when tapped (after moving the current collection to the element's
// record) and dims while a finger is on it. Every element view derives from it.
class ElementView : public platform::View, public Actionable {
public:
    explicit ElementView(std::shared_ptr<Element> element);
    // A view without element and with a clear background.
    ElementView();

    const std::shared_ptr<Element>& element() const { return element_; }
    void setElement(std::shared_ptr<Element> element) { element_ = std::move(element); }

    // Runs an action on behalf of this view. Subclasses that take actions from
    // the dispatcher override it and may hand on to this one.
    void handle(const std::shared_ptr<Action>& action) override;
    // The tap: a light haptic, then handle() with the element's action.
    void handleTap();

    void touchesBegan(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesEnded(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesCancelled(const platform::TouchSet& touches, platform::Event* event) override;

    // An action that does something when run.
    static bool isRunnable(const std::shared_ptr<Action>& action);

    // What a container's reload() does to this view when a reused tree is shown
    // for another record: containers reload, texts and images fetch again.
    virtual void reloadContent() {}

    // How the list row this view is in stands to the eye; views that load
    // from the network put rows in sight first and let go of rows that left.
    // Outside a list a view counts as in sight.
    virtual void rowSightChanged(platform::TableViewCellSight sight) { sight_ = sight; }
    platform::TableViewCellSight rowSight() const { return sight_; }
    // Tells every element view in a row's tree.
    static void tellRowSight(platform::View& row, platform::TableViewCellSight sight);
    // The priority of a download for a row seen so: rows in sight before rows ahead.
    static int fetchPriority(platform::TableViewCellSight sight);

protected:
    // Guards callbacks that may outlive the view (fetches answering later).
    std::weak_ptr<void> lifetime() const { return alive_; }
    // Runs `read` with the current collection's cursor on the record this view
    // is bound to (a list row), then puts the cursor back; unbound views read
    // the current record.
    void readOwnRecord(const std::function<void()>& read) const;
    // The view of a child element, whose fields read this view's record as
    // when its row is built or bound, also when built later (a set, a timer)
    // with the cursor on another record.
    std::shared_ptr<ElementView> ownRecordChildView(const std::shared_ptr<Element>& child) const;
    // Content whose size changed after its list row was measured: the row is
    // measured again (no-op outside a table, or while the row is being built).
    void rowContentResized() const;
    // Content that changed alike in every row of the list, not for one record
    // (a variable or the position it shows, a state set in every row): every
    // row is measured again, its own at once.
    void everyRowContentResized() const;

private:
    std::shared_ptr<Element> element_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::TableViewCellSight sight_ = platform::TableViewCellSight::inSight;
};

// The view of a container: holds the views of its children and refreshes a
// reused tree for the record its element is now bound to.
class ContainerElementView : public ElementView {
public:
    explicit ContainerElementView(std::shared_ptr<Element> element);
    ContainerElementView() = default;

    std::shared_ptr<ContainerElement> containerElement() const;

    const std::vector<std::shared_ptr<ElementView>>& childViews() const { return childViews_; }
    void setChildViews(std::vector<std::shared_ptr<ElementView>> views) { childViews_ = std::move(views); }

    // Reloads the texts and images below, through nested containers.
    virtual void reload();
    void reloadContent() override { reload(); }

protected:
    std::vector<std::shared_ptr<ElementView>> childViews_;
};

} // namespace player
