#pragma once

#include "Platform/UI/Table/IndexPath.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

class TableView;
class TableViewCell;

// Tells a table what to show. Not owned: clear the table's data source before
// the data source goes away.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    // The table shows one section: an answer of 0 shows nothing, more than 1 only the first.
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // Asked only for rows coming into sight; take a cell from dequeueReusableCell
    // when there is one, else make one. A null answer shows an empty row.
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView&, const IndexPath& indexPath) = 0;
    // The title of the header that stays at the top of the section; none: no header.
    virtual std::optional<QString> titleForHeaderInSection(TableView&, int section) { return std::nullopt; }
};

} // namespace platform
