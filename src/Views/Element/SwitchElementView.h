#pragma once

#include "Model/Element/SwitchElement.h"
#include "Views/Element/ElementView.h"

#include <optional>

namespace player {

// Shows one child of a switch at a time. A set action "{reference} n" shows
// child n; each change reports to an enclosing search box and then runs the
// switch's action with "{self}" replaced by n.
class SwitchElementView : public ContainerElementView {
public:
    explicit SwitchElementView(std::shared_ptr<Element> element);
    ~SwitchElementView() override;

    std::shared_ptr<SwitchElement> switchElement() const;
    void changeState(std::optional<long long> value);

    // Set actions are state requests; any other kind runs as for every element.
    void handle(const std::shared_ptr<Action>& action) override;

    void willMoveToWindow(platform::View* newWindow) override;
    void didMoveToWindow() override;

    // A switch bound to a field shows the state of the record its row is
    // bound to now; no report and no action follow, as nothing was changed.
    void reloadContent() override;

private:
    // The view of child `index`, built for the switch's own record and pinned
    // to its edges; false when there is none.
    bool showChild(long long index);
    // Makes `index` the state and shows only its child; false when it has none.
    bool replaceChild(long long index);
    // The state the bound record asks for; absent for a switch bound to no field.
    std::optional<long long> recordState() const;
};

} // namespace player
