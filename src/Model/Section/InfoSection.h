#pragma once

#include "Model/Element/ContainerElement.h"
#include "Model/Section/Section.h"

namespace player {

// A content page: one element tree.
class InfoSection : public Section {
public:
    explicit InfoSection(int sectionId)
        : Section(sectionId)
    {
    }

    // The common record, then one column. False when either fails.
    bool decode(BinaryReader& reader) override;

    std::shared_ptr<VerticalContainerElement> mainContainer;
};

} // namespace player
