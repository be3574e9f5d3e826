#pragma once

#include "Model/Section/Section.h"
#include "Protocols/Decodable.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

namespace player {

class BinaryReader;
class ModelArena;
class SectionNavigationController;

// The registry of the app's sections by position, name and string id. Names
// and string ids come from "section.title" and "section.id" in the data
// folder, one line per record of the section table.
//
// Loading reads and checks every record (walking it, or for the rarer kinds
// building it into scratch memory), but keeps only where each one lies:
// a section is built on the first lookup that reaches it, and the same object
// is returned from then on. An app of thousands of sections thus loads in a
// fraction of the time and memory, for the price of keeping the file mapped.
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
    // Whether a section of the table shows web pages: web sections, web data
    // views, feeds and the shop's payment page.
    bool showsWebPages() const;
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
    // A record of the section table that builds a section. Its section is
    // built from the file's bytes the first time it is asked for and kept.
    struct Record {
        int id;
        SectionType type;
        // The first byte after the kind code.
        qint64 offset;
        std::shared_ptr<Section> section;
    };

    SectionManager();
    ~SectionManager();
    void readDataFiles();
    // Whether a record's section shows web pages; a walked record has no section, its kind tells.
    static bool showsWebPages(SectionType type, const Section* section);
    void noteWebPages(SectionType type, const Section* section);
    // Checks a record of a kind without a walk by building it into memory
    // that is dropped at once; what it logs and posts happens here, once. False when the record or the
    // bytes before it are broken.
    bool checkRecord(BinaryReader& reader, SectionType type, int index, ModelArena& scratch, bool& builds);
    // Appends the records, in order, and empties `records`.
    void registerRecords(std::vector<Record>& records);
    static constexpr size_t registerBatch = 64;
    // Brings the maps up to date with records_; mutex_ held.
    void mapRecords() const;
    std::shared_ptr<Section> sectionAt(size_t position) const;
    std::shared_ptr<Section> build(size_t position) const;
    void buildAll() const;

    mutable std::mutex mutex_;
    int startSectionId_ = -1;
    bool showsWebPages_ = false;
    // Table order; the maps and positionsById_ point into it.
    mutable std::vector<Record> records_;
    // By record index, which is a section's id; -1 where a record built nothing.
    std::vector<int> positionsById_;
    // Filled on the first lookup by name or string id, which loading never
    // makes: records_[0, mapped_) are in them.
    mutable QHash<QString, int> sectionsMap_;
    mutable QHash<QString, int> sectionsIdsMap_;
    mutable size_t mapped_ = 0;
    QStringList sectionNames_;
    QStringList sectionIds_;
    // Tells a build that ran across a reset that its record is gone.
    uint64_t generation_ = 0;
    std::shared_ptr<Section> currentSection_;
    std::shared_ptr<Section> previousSection_;
    std::shared_ptr<SectionNavigationController> navigationController_;

    // Sections are built one at a time, from the bytes of the file kept after
    // loading, into an arena of their own. Taken before mutex_, never inside it.
    mutable std::mutex buildMutex_;
    std::unique_ptr<BinaryReader> source_;
    ModelArena* arena_ = nullptr;
    // Its records are in arena_, and go with it.
    std::unique_ptr<Action::Pool> actions_;
};

} // namespace player
