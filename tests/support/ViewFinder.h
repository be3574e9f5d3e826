#pragma once

#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Platform/UI/Table/TableView.h"
#include "Platform/UI/View.h"
#include "support/ElementTexts.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace testsupport {

// The nth view of a kind at or under `view`, depth first; none when there
// are fewer.
template <typename V>
V* findView(platform::View& view, int nth = 0)
{
    std::vector<V*> found;
    const std::function<void(platform::View&)> walk = [&](platform::View& v) {
        if (auto* hit = dynamic_cast<V*>(&v))
            found.push_back(hit);
        for (const auto& child : v.subviews())
            walk(*child);
    };
    walk(view);
    return nth >= 0 && nth < int(found.size()) ? found[size_t(nth)] : nullptr;
}

// The first text of each row of a list in sight, top first.
inline QStringList shownRowTexts(player::ListDataViewViewController& list)
{
    QStringList texts;
    for (const auto& cell : list.tableView->visibleCells())
        texts << firstText(*cell);
    return texts;
}

} // namespace testsupport
