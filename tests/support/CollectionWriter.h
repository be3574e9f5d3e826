#pragma once

#include "support/AppFileWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// A collection's record after its kind byte (7): the resource prefix, then the
// download key when online.
void writeCollectionResource(AppFileWriter& w, const std::optional<QString>& name, bool online = false,
                             const std::optional<QString>& key = std::nullopt, int cachePolicy = 0);

struct FilterConditionRecord {
    std::optional<QString> field;
    int operatorRaw = 1;
    std::optional<QString> value;
    std::optional<QString> requiredElement = std::nullopt;
};

// A filter record: the signed count byte, then each condition.
void writeCollectionFilter(AppFileWriter& w, const std::vector<FilterConditionRecord>& conditions);
// A filter record whose count byte says `count`, followed by the given conditions.
void writeCollectionFilter(AppFileWriter& w, int count, const std::vector<FilterConditionRecord>& conditions);

} // namespace testsupport
