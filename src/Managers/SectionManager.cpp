/*
 * Keeps the app's section table as lightweight records and builds sections only on demand, from
 * the file bytes kept after loading. decode() reads the start id and then each record. It checks a
 * record either by walking its bytes or by building it into a scratch arena that is rewound after
 * each record, and stores the kind and byte offset of every record that builds something. Lookups
 * by numeric id, name or string id resolve to a table position and go through sectionAt(). That
 * returns the cached section, or has build() reread the record from source_ into arena_ and cache
 * the result. The navigation helpers at the end push or pop section screens on the root stack.
 */
#include "Managers/SectionManager.h"

#include "Controllers/SectionNavigationController.h"
#include "Controllers/SectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionKinds.h"
#include "Managers/SectionRecordWalk.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"
#include "Utils/ModelArena.h"
#include "Utils/PlovantaPath.h"

#include <QFile>
#include <algorithm>
#include <QStringDecoder>

namespace player {

namespace {

// One entry per line; a line's trailing carriage return is not part of it.
QStringList readLines(const QString& path)
{
    // Any failure (file not opened, invalid UTF-8) gives an empty list, which leaves every section
    // without a name or string id.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {};
    // A trailing newline leaves a final empty entry, e.g. "a\nb\n" splits into three entries.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace

SectionManager& SectionManager::sharedInstance()
{
    // A function-local static is constructed once, on first use, and its constructor reads the two
    // data files.
    static SectionManager instance;
    return instance;
}

SectionManager::SectionManager()
{
    readDataFiles();
}

SectionManager::~SectionManager()
{
    // The action pool is destroyed while arena_ still holds its records; the arena is released
    // after it.
    actions_.reset();
    if (arena_)
        arena_->release();
}

// The files are read before mutex_ is taken, so the lock covers only the assignment to the
// members.
void SectionManager::readDataFiles()
{
    QStringList names = readLines(PlovantaPath::path() + QStringLiteral("section.title"));
    QStringList ids = readLines(PlovantaPath::path() + QStringLiteral("section.id"));
    std::lock_guard lock(mutex_);
    sectionNames_ = names;
    sectionIds_ = ids;
}

// Clears the whole table under both locks, taken build lock first. The records are swapped into a
// local vector and destroyed after the locks are released, so section destructors never run while
// either mutex is held. Bumping generation_ makes a build() that began before the reset return its
// section to its caller without storing it.
void SectionManager::resetForTesting()
{
    std::vector<Record> dropped;
    {
        std::lock_guard building(buildMutex_);
        std::lock_guard lock(mutex_);
        startSectionId_ = -1;
        showsWebPages_ = false;
        dropped.swap(records_);
        positionsById_.clear();
        sectionsMap_.clear();
        sectionsIdsMap_.clear();
        mapped_ = 0;
        ++generation_;
        currentSection_.reset();
        previousSection_.reset();
        navigationController_.reset();
        source_.reset();
        // Sections built before stay alive with their blocks; new ones go to a new arena.
        actions_.reset();
        if (arena_) {
            arena_->release();
            arena_ = nullptr;
        }
    }
    dropped.clear();
    // Shared and per-kind defaults go back to empty, so the next decodeDefaultStyles() starts from
    // nothing.
    Section::setDefaultStyle(std::nullopt);
    SectionKinds::resetDefaultStylesForTesting();
    readDataFiles();
}

// Reads the block in a fixed order: the shared style, then the menu styles with their own count.
// After that come calendar, image map and feed, each preceded by a count byte that must equal the
// number of entries that kind reads (17, 5, 6). A mismatch returns false at once, and the styles
// already read stay in place. The last byte of the block is read and discarded.
bool SectionManager::decodeDefaultStyles(BinaryReader& reader)
{
    Section::setDefaultStyle(SectionStyle::make(reader));
    // The menu count is an unsigned byte. decodeMenuDefaultStyle handles a wrong count itself, so
    // the menu part never fails the block.
    SectionKinds::decodeMenuDefaultStyle(reader, reader.readUnsignedByte());

    if (reader.readByte() != SectionKinds::calendarStyleEntries) {
        LOG_ERROR(QStringLiteral("Número de estilos de Calendar Menu Section es incorrecto."));
        return false;
    }
    SectionKinds::decodeCalendarDefaultStyle(reader);

    if (reader.readByte() != SectionKinds::imageMapStyleEntries) {
        LOG_ERROR(QStringLiteral("Número de estilos de Image Map Section es incorrecto."));
        return false;
    }
    SectionKinds::decodeImageMapDefaultStyle(reader);

    if (reader.readByte() != SectionKinds::feedStyleEntries) {
        LOG_ERROR(QStringLiteral("Número de estilos de RSS Feed Section es incorrecto."));
        return false;
    }
    SectionKinds::decodeFeedDefaultStyle(reader);

    reader.readByte();
    return true;
}

bool SectionManager::decode(BinaryReader& reader)
{
    // A start of -1 falls back to the second short, and if that is also -1 to section 0. For
    // example, start -1 and fallback 4 give 4; -1 and -1 give 0.
    int start = reader.readShort();
    const int fallback = reader.readShort();
    if (start == -1)
        start = fallback == -1 ? 0 : fallback;
    {
        std::lock_guard lock(mutex_);
        startSectionId_ = start;
    }

    const int count = reader.readShort();
    {
        // Records of an earlier table point into other bytes: built now, they
        // need them no more.
        buildAll();
        std::lock_guard building(buildMutex_);
        // build() later rereads records from this shared reader by offset, so every Record
        // registered below refers to these bytes.
        source_ = reader.share();
        // Elements name their texts and pictures by resource name, over and over.
        source_->shareStringsWith(
            [](const QString& text) { return ResourceManager::sharedInstance().sharedName(text); });
        // The arena and action pool are created on the first table and kept across later decode()
        // calls. Only the destructor and resetForTesting release them.
        if (!arena_) {
            arena_ = ModelArena::create();
            actions_ = std::make_unique<Action::Pool>();
        }
        std::lock_guard lock(mutex_);
        // positionsById_ is pre-filled with -1, meaning no section. registerRecords grows it
        // further if an id goes past this size.
        const size_t more = reader.reservable(count);
        records_.reserve(records_.size() + more);
        if (positionsById_.size() < more)
            positionsById_.resize(more, -1);
    }
    // One scratch arena serves the whole table; checkRecord rewinds it after each record, so
    // memory use stays at about one record.
    ModelArena* scratch = ModelArena::create();
    // Bar names that one walk of this table has already confirmed, so BarManager is asked about
    // each distinct name only once.
    SectionKinds::KnownBars knownBars;
    // Records are registered a batch at a time: one lock for many records.
    std::vector<Record> registering;
    registering.reserve(registerBatch);
    bool decoded = true;
    try {
        // The loop stops at the first bad record, because the position of the next kind code is
        // then unknown.
        for (int i = 0; i < count && decoded; ++i) {
            auto type = sectionTypeFromRawValue(reader.readByte());
            // A kind with no builder is refused here as well, so build() can later call
            // builder(record.type) without checking it.
            if (!type || !SectionKinds::builder(*type)) {
                LOG_ERROR(QStringLiteral("Invalid section type."));
                decoded = false;
                break;
            }
            LOG_DEBUG(QStringLiteral("Decoding section of type: ") + caseName(*type));
            // The offset is taken after the kind byte. The walk, checkRecord and a later build()
            // all start reading there.
            const qint64 offset = reader.currentOffset();
            bool builds = false;
            bool checked = false;
            // Walked kinds are checked without building anything; only kinds for which walk()
            // returns nullopt are built into scratch memory. A walked kind's web-page use depends
            // on its kind alone, so noteWebPages gets no section.
            if (const auto walked = SectionKinds::walk(reader, *type, knownBars)) {
                builds = walked->builds;
                checked = walked->decoded;
                if (builds)
                    noteWebPages(*type, nullptr);
            } else {
                checked = checkRecord(reader, *type, i, *scratch, builds);
            }
            // Only records that build something get a Record, created with no section. A kind that
            // builds nothing leaves its id without a position.
            if (builds) {
                registering.push_back({i, *type, offset, nullptr});
                if (registering.size() == registerBatch)
                    registerRecords(registering);
            }
            // overran() catches a record that read past the end of the bytes even when its own
            // check returned true.
            if (!checked || reader.overran()) {
                LOG_ERROR(QStringLiteral("Could not decode section %1.").arg(i));
                decoded = false;
            }
        }
    } catch (...) {
        // On an exception, the scratch arena is released and the records checked so far are
        // registered before the exception goes on to the caller.
        scratch->release();
        registerRecords(registering);
        throw;
    }
    registerRecords(registering);
    scratch->release();
    return decoded;
}

bool SectionManager::showsWebPages() const
{
    std::lock_guard lock(mutex_);
    return showsWebPages_;
}

// The flag only ever goes from false to true while a table loads; resetForTesting clears it.
void SectionManager::noteWebPages(SectionType type, const Section* section)
{
    if (!showsWebPages(type, section))
        return;
    std::lock_guard lock(mutex_);
    showsWebPages_ = true;
}

// Web, feed and shop kinds always count. A data view counts only if one of its views is a
// WebDataView, so a data view passed with a null section counts as false. Walked kinds pass null,
// which matters only for web, and web is answered by its kind alone.
bool SectionManager::showsWebPages(SectionType type, const Section* section)
{
    switch (type) {
    case SectionType::web:
    case SectionType::rssReader:
    case SectionType::shop:
        return true;
    case SectionType::dataView: {
        const auto* views = dynamic_cast<const DataViewSection*>(section);
        return views && std::any_of(views->dataViews.begin(), views->dataViews.end(), [](const auto& view) {
                   return dynamic_cast<const WebDataView*>(view.get()) != nullptr;
               });
    }
    default:
        return false;
    }
}

// The builder runs with the scratch arena as the current arena and with an action batch that
// discards. `built` is declared inside the block, so the last reference to its section is gone
// before scratch.rewind() reuses the memory.
bool SectionManager::checkRecord(BinaryReader& reader, SectionType type, int index, ModelArena& scratch, bool& builds)
{
    bool decoded = false;
    {
        const ModelArena::Scope scope(scratch);
        // The records built here are dropped, so their actions are not kept.
        const ActionManager::Batch actions(ActionManager::Batch::Mode::discard);
        const BuiltSection built = (*SectionKinds::builder(type))(reader, index);
        builds = built.section != nullptr;
        decoded = built.decoded;
        if (builds)
            noteWebPages(type, built.section.get());
    }
    // Nothing of the record is alive any more: the next one reuses its memory.
    scratch.rewind();
    return decoded;
}

// Record ids are table indexes, and positionsById_ maps each id to its position in records_. If
// record 3 builds nothing, ids 0 to 2 map to positions 0 to 2 and id 4 maps to position 3. The
// position is read before push_back, so it is the new record's index.
void SectionManager::registerRecords(std::vector<Record>& records)
{
    if (records.empty())
        return;
    std::lock_guard lock(mutex_);
    for (Record& record : records) {
        const auto index = size_t(record.id);
        const int position = int(records_.size());
        records_.push_back(std::move(record));
        if (index >= positionsById_.size())
            positionsById_.resize(index + 1, -1);
        positionsById_[index] = position;
    }
    records.clear();
}

// Adds only records appended since the last call. With duplicate names or ids, QHash::insert
// overwrites, so the later record wins.
void SectionManager::mapRecords() const
{
    if (mapped_ == records_.size())
        return;
    sectionsMap_.reserve(qsizetype(records_.size()));
    sectionsIdsMap_.reserve(qsizetype(records_.size()));
    for (; mapped_ < records_.size(); ++mapped_) {
        // A file shorter than the table gives the sections past its end no name or id.
        const int index = records_[mapped_].id;
        if (index < sectionNames_.size())
            sectionsMap_.insert(sectionNames_.at(index), int(mapped_));
        if (index < sectionIds_.size())
            sectionsIdsMap_.insert(sectionIds_.at(index), int(mapped_));
    }
}

// Fast path under mutex_ alone. On a miss the lock is dropped before build(), which takes
// buildMutex_ and then mutex_ again.
std::shared_ptr<Section> SectionManager::sectionAt(size_t position) const
{
    {
        std::lock_guard lock(mutex_);
        if (position >= records_.size())
            return nullptr;
        if (records_[position].section)
            return records_[position].section;
    }
    return build(position);
}

// The cache is checked again after buildMutex_ is taken, because another thread may have built the
// same position while this one waited.
std::shared_ptr<Section> SectionManager::build(size_t position) const
{
    std::lock_guard building(buildMutex_);
    Record record;
    std::optional<QString> name;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (position >= records_.size())
            return nullptr;
        if (records_[position].section)
            return records_[position].section;
        // The record is copied so mutex_ can be released for the length of the build.
        record = records_[position];
        if (record.id < sectionNames_.size())
            name = sectionNames_.at(record.id);
        generation = generation_;
    }
    // Before the first decode() there is no reader, arena or pool, so nothing can be built.
    if (!source_ || !arena_ || !actions_)
        return nullptr;
    // The bytes of a file changed since loading are not the record that was
    // checked (and a file cut short would give zeros): nothing is built from them.
    auto refuseChanged = [&] {
        LOG_ERROR(QStringLiteral("Section %1 (%2) cannot be opened: the app file changed on disk after the player "
                                 "started. Start the player again.")
                      .arg(QString::number(record.id), name.value_or(QStringLiteral("-"))));
        return nullptr;
    };
    if (source_->damaged())
        return refuseChanged();

    BuiltSection built;
    bool changed = false;
    {
        // Loading logged this record and told the location service about it.
        const platform::Logger::Silence silence;
        const LocationUsage::Quiet quiet;
        // The section is built into the long-lived arena_ and action pool rather than scratch
        // memory, because it is kept.
        const ModelArena::Scope scope(*arena_);
        const Action::Pool::Scope alike(*actions_);
        ActionManager::Batch actions;
        // Moves the shared reader back to the record's first byte after its kind code, the same
        // point loading started from.
        source_->restartAt(record.offset);
        try {
            built = (*SectionKinds::builder(record.type))(*source_, record.id);
        } catch (BinaryReaderError) {
            actions.drop();
            return nullptr;
        }
        // Changed while it was read.
        changed = source_->damaged();
        if (!built.section || changed)
            actions.drop();
    }
    if (changed)
        return refuseChanged();
    if (!built.section)
        return nullptr;
    // The kind and name are set here because builders receive only the id.
    built.section->sectionType = record.type;
    if (name)
        built.section->sectionName = name;

    std::lock_guard lock(mutex_);
    // If a reset happened since `generation` was read, records_ now belongs to another table. The
    // section goes to this caller but is not cached.
    if (generation != generation_ || position >= records_.size())
        return built.section;
    return records_[position].section = built.section;
}

// Works from a snapshot of the record count; records registered during the loop are not included.
void SectionManager::buildAll() const
{
    size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = records_.size();
    }
    for (size_t position = 0; position < count; ++position)
        sectionAt(position);
}

std::shared_ptr<Section> SectionManager::sectionById(int sectionId) const
{
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        // Negative ids, ids past the table, and ids whose record built nothing (-1) all give none.
        if (sectionId >= 0 && size_t(sectionId) < positionsById_.size())
            position = positionsById_[size_t(sectionId)];
    }
    return position < 0 ? nullptr : sectionAt(size_t(position));
}

std::shared_ptr<Section> SectionManager::sectionByName(const QString& name) const
{
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        // mapRecords() needs mutex_ held; it runs here on the first name lookup after new records
        // arrive.
        mapRecords();
        position = sectionsMap_.value(name, -1);
    }
    return position < 0 ? nullptr : sectionAt(size_t(position));
}

std::shared_ptr<Section> SectionManager::sectionByIdentifier(const QString& identifier) const
{
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        mapRecords();
        position = sectionsIdsMap_.value(identifier, -1);
    }
    return position < 0 ? nullptr : sectionAt(size_t(position));
}

int SectionManager::startSectionId() const
{
    std::lock_guard lock(mutex_);
    return startSectionId_;
}

// Builds every record first. A record whose build failed has no section and is left out, so the
// list can be shorter than the table.
std::vector<std::shared_ptr<Section>> SectionManager::sections() const
{
    buildAll();
    std::vector<std::shared_ptr<Section>> sections;
    std::lock_guard lock(mutex_);
    sections.reserve(records_.size());
    for (const Record& record : records_)
        if (record.section)
            sections.push_back(record.section);
    return sections;
}

QStringList SectionManager::sectionNames() const
{
    std::lock_guard lock(mutex_);
    return sectionNames_;
}

QStringList SectionManager::sectionIds() const
{
    std::lock_guard lock(mutex_);
    return sectionIds_;
}

std::shared_ptr<Section> SectionManager::currentSection() const
{
    std::lock_guard lock(mutex_);
    return currentSection_;
}

void SectionManager::setCurrentSection(const std::shared_ptr<Section>& section)
{
    std::lock_guard lock(mutex_);
    currentSection_ = section;
}

std::shared_ptr<Section> SectionManager::previousSection() const
{
    std::lock_guard lock(mutex_);
    return previousSection_;
}

void SectionManager::setPreviousSection(const std::shared_ptr<Section>& section)
{
    std::lock_guard lock(mutex_);
    previousSection_ = section;
}

std::shared_ptr<SectionNavigationController> SectionManager::navigationController() const
{
    std::lock_guard lock(mutex_);
    return navigationController_;
}

void SectionManager::setNavigationController(const std::shared_ptr<SectionNavigationController>& controller)
{
    std::lock_guard lock(mutex_);
    navigationController_ = controller;
}

void SectionManager::openSection(const std::shared_ptr<Section>& section)
{
    auto navigation = navigationController();
    if (!section || !navigation)
        return;
    // Sections are compared by sectionId, not by pointer.
    if (auto current = currentSection(); current && current->sectionId == section->sectionId)
        return;
    // Rescans the stack on each call, because the pop below can change what is on it.
    auto onStack = [&]() -> SectionViewController* {
        for (const auto& controller : navigation->viewControllers()) {
            auto* screen = dynamic_cast<SectionViewController*>(controller.get());
            if (screen && screen->section && screen->section->sectionId == section->sectionId)
                return screen;
        }
        return nullptr;
    };
    // A section that is not on the stack and has no screen leaves the user
    // where they are: the factory is asked before anything is taken away.
    std::shared_ptr<SectionViewController> fresh;
    // The factory is asked before anything is popped, so a section with no screen leaves the stack
    // untouched.
    if (!onStack()) {
        fresh = SectionFactory::sectionViewController(section);
        if (!fresh)
            return;
    }
    // A screen of a section that is not an anchor gives way to the new one.
    if (auto* top = dynamic_cast<SectionViewController*>(navigation->topViewController());
        top && top->section && !top->section->anchor)
        navigation->popViewController(false);
    // If the section already has a screen further down, the stack is popped back to it instead of
    // pushing a second one.
    if (auto* screen = onStack()) {
        navigation->popToViewController(screen, false);
        return;
    }
    // `fresh` is empty here only when the section was on the stack before the pop but not after
    // it, i.e. its screen was the top that was popped. The factory is then asked again.
    if (!fresh)
        fresh = SectionFactory::sectionViewController(section);
    if (fresh)
        navigation->pushViewController(fresh, false);
}

void SectionManager::goBack()
{
    auto navigation = navigationController();
    if (!navigation)
        return;
    const auto& stack = navigation->viewControllers();
    // A stack of fewer than two screens, or one whose second screen from the top is not a section
    // screen, is left as it is.
    if (stack.size() >= 2 && dynamic_cast<SectionViewController*>(stack[stack.size() - 2].get()))
        navigation->popViewController(false);
}

} // namespace player
