#include "Managers/SectionManager.h"

#include "Controllers/SectionNavigationController.h"
#include "Controllers/SectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/SectionKinds.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/PlovantaPath.h"

#include <QFile>
#include <QStringDecoder>

namespace player {

namespace {

// One entry per line; a line's trailing carriage return is not part of it.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(file.readAll());
    if (decoder.hasError())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

} // namespace

SectionManager& SectionManager::sharedInstance()
{
    static SectionManager instance;
    return instance;
}

SectionManager::SectionManager()
{
    readDataFiles();
}

void SectionManager::readDataFiles()
{
    QStringList names = readLines(PlovantaPath::path() + QStringLiteral("section.title"));
    QStringList ids = readLines(PlovantaPath::path() + QStringLiteral("section.id"));
    std::lock_guard lock(mutex_);
    sectionNames_ = names;
    sectionIds_ = ids;
}

void SectionManager::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        startSectionId_ = -1;
        sections_.clear();
        sectionsById_.clear();
        sectionsMap_.clear();
        sectionsIdsMap_.clear();
        currentSection_.reset();
        previousSection_.reset();
        navigationController_.reset();
    }
    Section::setDefaultStyle(std::nullopt);
    SectionKinds::resetDefaultStylesForTesting();
    readDataFiles();
}

bool SectionManager::decodeDefaultStyles(BinaryReader& reader)
{
    Section::setDefaultStyle(SectionStyle::make(reader));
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
        std::lock_guard lock(mutex_);
        const size_t more = reader.reservable(count);
        sections_.reserve(sections_.size() + more);
        if (sectionsById_.size() < more)
            sectionsById_.resize(more);
        sectionsMap_.reserve(sectionsMap_.size() + qsizetype(more));
        sectionsIdsMap_.reserve(sectionsIdsMap_.size() + qsizetype(more));
    }
    for (int i = 0; i < count; ++i) {
        auto type = sectionTypeFromRawValue(reader.readByte());
        auto builder = type ? SectionKinds::builder(*type) : std::nullopt;
        if (!builder) {
            LOG_ERROR(QStringLiteral("Invalid section type."));
            return false;
        }
        LOG_DEBUG(QStringLiteral("Decoding section of type: ") + caseName(*type));
        BuiltSection built = (*builder)(reader, i);
        if (built.section) {
            built.section->sectionType = *type;
            registerSection(built.section, i);
        }
        if (!built.decoded || reader.overran()) {
            LOG_ERROR(QStringLiteral("Could not decode section %1.").arg(i));
            return false;
        }
    }
    return true;
}

void SectionManager::registerSection(const std::shared_ptr<Section>& section, int index)
{
    std::lock_guard lock(mutex_);
    // A file shorter than the table gives the sections past its end no name or id.
    if (index < sectionNames_.size()) {
        section->sectionName = sectionNames_.at(index);
        sectionsMap_.insert(sectionNames_.at(index), section);
    }
    if (index < sectionIds_.size())
        sectionsIdsMap_.insert(sectionIds_.at(index), section);
    sections_.push_back(section);
    if (section->sectionId >= 0) {
        if (size_t(section->sectionId) >= sectionsById_.size())
            sectionsById_.resize(size_t(section->sectionId) + 1);
        sectionsById_[size_t(section->sectionId)] = section;
    }
}

std::shared_ptr<Section> SectionManager::sectionById(int sectionId) const
{
    std::lock_guard lock(mutex_);
    return sectionId >= 0 && size_t(sectionId) < sectionsById_.size() ? sectionsById_[size_t(sectionId)] : nullptr;
}

std::shared_ptr<Section> SectionManager::sectionByName(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return sectionsMap_.value(name);
}

std::shared_ptr<Section> SectionManager::sectionByIdentifier(const QString& identifier) const
{
    std::lock_guard lock(mutex_);
    return sectionsIdsMap_.value(identifier);
}

int SectionManager::startSectionId() const
{
    std::lock_guard lock(mutex_);
    return startSectionId_;
}

std::vector<std::shared_ptr<Section>> SectionManager::sections() const
{
    std::lock_guard lock(mutex_);
    return sections_;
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
    if (auto current = currentSection(); current && current->sectionId == section->sectionId)
        return;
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
    if (!onStack()) {
        fresh = SectionFactory::sectionViewController(section);
        if (!fresh)
            return;
    }
    // A screen of a section that is not an anchor gives way to the new one.
    if (auto* top = dynamic_cast<SectionViewController*>(navigation->topViewController());
        top && top->section && !top->section->anchor)
        navigation->popViewController(false);
    if (auto* screen = onStack()) {
        navigation->popToViewController(screen, false);
        return;
    }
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
    if (stack.size() >= 2 && dynamic_cast<SectionViewController*>(stack[stack.size() - 2].get()))
        navigation->popViewController(false);
}

} // namespace player
