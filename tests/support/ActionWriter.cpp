/*
 * Writes the action-related records of an app file from fixture structs, in the byte order the
 * loader reads them.
 */
#include "support/ActionWriter.h"

#include "Model/Action/ActionType.h"

namespace testsupport {

void writeAction(AppFileWriter& w, const ActionFixture& action)
{
    w.u8(action.kind);
    auto type = player::ActionTypes::fromRawValue(action.kind);
    // An unknown or undefined kind still writes its kind byte but no parameter, so a test can lay
    // down a bare one-byte action.
    if (type && *type != player::ActionType::undefined && player::ActionTypes::hasParameter(*type))
        w.string(action.parameter);
}

void writeSectionActions(AppFileWriter& w, const std::vector<SectionActionFixture>& entries)
{
    w.i8(int(entries.size()));
    for (const auto& e : entries) {
        w.i8(e.position);
        w.u8(e.labelId);
        writeAction(w, e.action);
    }
}

void writeActionLabels(AppFileWriter& w, const ActionLabelsFixture& block)
{
    w.i8(int(block.labels.size()));
    // With no labels, the block is only the zero count; the shadings and everything after them are
    // left out.
    if (block.labels.empty())
        return;
    w.i8(block.buttonShading);
    w.i8(block.textShading);
    w.u8(0);
    for (const auto& label : block.labels)
        w.string(label);
    if (block.overloadLabel) {
        w.string(block.overloadLabel);
        w.u8(block.cancelIndex);
        w.i8(0);
    }
}

} // namespace testsupport
