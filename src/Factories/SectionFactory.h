#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/Section.h"

#include <memory>

namespace player {

// Builds a new screen for a section from the section's class. Keeps no state.
class SectionFactory {
public:
    SectionFactory() = delete;

    // Whether sectionViewController() makes a screen for the section. Any thread.
    static bool hasScreen(const Section& section);
    // None for no section and for kinds without a screen.
    static std::shared_ptr<SectionViewController> sectionViewController(const std::shared_ptr<Section>& section);
    // None when the id names no section.
    static std::shared_ptr<SectionViewController> sectionViewController(int sectionId);
};

} // namespace player
