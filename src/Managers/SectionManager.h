#pragma once

#include "Model/Section/Section.h"
#include "Protocols/Decodable.h"

#include <QHash>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace player {

class SectionNavigationController;

// The registry of the app's sections by position, name and string id. Names
// and string ids come from "section.title" and "section.id" in the data
// folder, one line per record of the section table.
class SectionManager : public Decodable {
public:
    static SectionManager& sharedInstance();
    // Forgets every section and reads the two files again.
    void resetForTesting();

    // The default-styles block. False when a marker is wrong.
    bool decodeDefaultStyles(BinaryReader& reader);
    // The section table. False when a record cannot be read in full or its
    // kind is unknown: the records after it would be read out of step.
    bool decode(BinaryReader& reader) override;

    // The section built from record `sectionId`, or none.
    std::shared_ptr<Section> sectionById(int sectionId) const;
    // Exact, case-sensitive lookups; none when unknown.
    std::shared_ptr<Section> sectionByName(const QString& name) const;
    std::shared_ptr<Section> sectionByIdentifier(const QString& identifier) const;

    int startSectionId() const;
    std::vector<std::shared_ptr<Section>> sections() const;
    QStringList sectionNames() const;
    QStringList sectionIds() const;

    std::shared_ptr<Section> currentSection() const;
    void setCurrentSection(const std::shared_ptr<Section>& section);
    std::shared_ptr<Section> previousSection() const;
    void setPreviousSection(const std::shared_ptr<Section>& section);

    // The root navigation stack, set once at launch. Main thread.
    std::shared_ptr<SectionNavigationController> navigationController() const;
    void setNavigationController(const std::shared_ptr<SectionNavigationController>& controller);
    // Shows the section on the root stack: the top screen gives way unless its
    // section is an anchor, then a screen of the section still on the stack is
    // uncovered, or a new one is pushed. Nothing for none, for the current
    // section, for a kind without a screen or without a root stack. Main thread.
    void openSection(const std::shared_ptr<Section>& section);
    void openSection(int sectionId) { openSection(sectionById(sectionId)); }
    void openStartSection() { openSection(startSectionId()); }
    // Pops the top screen when the one below it is a section screen. Main thread.
    void goBack();

private:
    SectionManager();
    void readDataFiles();
    void registerSection(const std::shared_ptr<Section>& section, int index);

    mutable std::mutex mutex_;
    int startSectionId_ = -1;
    std::vector<std::shared_ptr<Section>> sections_;
    // By record index, which is a section's id; empty where a record built nothing.
    std::vector<std::shared_ptr<Section>> sectionsById_;
    QHash<QString, std::shared_ptr<Section>> sectionsMap_;
    QHash<QString, std::shared_ptr<Section>> sectionsIdsMap_;
    QStringList sectionNames_;
    QStringList sectionIds_;
    std::shared_ptr<Section> currentSection_;
    std::shared_ptr<Section> previousSection_;
    std::shared_ptr<SectionNavigationController> navigationController_;
};

} // namespace player
