#pragma once

#include "Model/Element/ContainerElement.h"
#include "Protocols/Decodable.h"

#include <memory>
#include <mutex>
#include <vector>

namespace player {

// The element trees of the file that belong to no section.
class GlobalBodysManager : public Decodable {
public:
    static GlobalBodysManager& sharedInstance();
    void resetForTesting();

    // Reads the global-bodies block. False when a body could not be read in full,
    // since the section table after it would be read out of step.
    bool decode(BinaryReader& reader) override;

    // The body at that position, or none.
    std::shared_ptr<VerticalContainerElement> body(int index) const;
    std::vector<std::shared_ptr<VerticalContainerElement>> bodys() const;

private:
    GlobalBodysManager() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VerticalContainerElement>> bodys_;
};

} // namespace player
