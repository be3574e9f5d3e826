#pragma once

#include "support/AppFileWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// An action record: kind byte, then the parameter for the kinds that carry one.
struct ActionFixture {
    int kind = 0;
    std::optional<QString> parameter = {};
};
void writeAction(AppFileWriter& w, const ActionFixture& action = {});

// One side button of a section.
struct SectionActionFixture {
    int position = 0; // 0 left, 1 right
    int labelId = 0;
    ActionFixture action = {};
};
// A section action list: signed count, then the entries.
void writeSectionActions(AppFileWriter& w, const std::vector<SectionActionFixture>& entries = {});

// The action-labels block.
struct ActionLabelsFixture {
    std::vector<std::optional<QString>> labels = {};
    int buttonShading = 0;
    int textShading = 0;
    // The overload label and cancel index follow only when set (and its length tests positive).
    std::optional<QString> overloadLabel = {};
    int cancelIndex = 0;
};
void writeActionLabels(AppFileWriter& w, const ActionLabelsFixture& block);

} // namespace testsupport
