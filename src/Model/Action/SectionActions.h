#pragma once

#include "Model/Action/Action.h"
#include "Protocols/Decodable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace player {

enum class ActionPosition { left = 0, right = 1 };
std::optional<ActionPosition> actionPositionFromRawValue(int raw);

// One side button: its label's position among the action labels, and its action.
struct SectionAction {
    uint8_t labelId = 0;
    std::shared_ptr<Action> action;
};

// The side buttons of a section, left and right, each in record order.
class SectionActions : public Decodable {
public:
    static std::shared_ptr<SectionActions> make(BinaryReader& reader);
    // The one empty set that sections without side buttons share; nothing
    // changes a section's buttons once read.
    static const std::shared_ptr<SectionActions>& none();

    // False when an entry has a position other than left or right; the
    // entries read before it are kept.
    bool decode(BinaryReader& reader) override;

    std::vector<SectionAction> leftActions;
    std::vector<SectionAction> rightActions;

    // Shading-table positions of the side buttons' background and text, set by
    // the action-labels block; -1 until then.
    static int defaultShading() { return defaultShading_.load(); }
    static int defaultFontShading() { return defaultFontShading_.load(); }
    static void setDefaultShading(int position) { defaultShading_.store(position); }
    static void setDefaultFontShading(int position) { defaultFontShading_.store(position); }

private:
    static inline std::atomic<int> defaultShading_{-1};
    static inline std::atomic<int> defaultFontShading_{-1};
};

} // namespace player
