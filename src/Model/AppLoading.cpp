#include "Model/App.h"

#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/AdManager.h"
#include "Managers/BarManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Managers/GlobalBodysManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/LocationManager.h"
#include "Managers/NotificationManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Managers/ShadingManager.h"
#include "Managers/TextManager.h"
#include "Model/Config/Config.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/ModelArena.h"
#include "Utils/PlovantaPath.h"

#include <QLocale>
#include <chrono>

namespace player {

namespace {

using Clock = std::chrono::steady_clock;

// A block fails when its decoder says so, when it runs past the end of the
// file, or when any read so far found too few bytes: blocks carry no length,
// so a short read means everything after it is out of step. It fails too
// when the file changed on disk since it was opened: what was read may be
// zeros or bytes of another file.
bool decodeBlock(BinaryReader& reader, const char* name, const std::function<bool(BinaryReader&)>& decode)
{
    bool decoded = false;
    try {
        decoded = decode(reader);
    } catch (BinaryReaderError error) {
        LOG_ERROR(QStringLiteral("Could not read the %1 block. Reason: ").arg(QLatin1String(name)) + describe(error));
        return false;
    }
    if (decoded && reader.overran()) {
        LOG_ERROR(QStringLiteral("The app file ends inside the %1 block.").arg(QLatin1String(name)));
        return false;
    }
    if (decoded && reader.damaged()) {
        LOG_ERROR(QStringLiteral("The app file changed on disk while it was read."));
        return false;
    }
    return decoded;
}

// The bytes between the advertising block and the bars; nothing is kept.
bool skipBetweenBlocks(BinaryReader& reader)
{
    if (reader.readByte() == 1) {
        reader.skipString();
        reader.skipString();
    }
    reader.readUnsignedByte();
    return true;
}

// An app that shows no section at the end of loading has not loaded, whatever
// it read: the launch screen would wait at full progress for ever. The start
// section may have no screen when the deep link of the push that started the
// app opens one instead.
bool aSectionShows()
{
    const auto& sections = SectionManager::sharedInstance();
    const int id = sections.startSectionId();
    const auto start = sections.sectionById(id);
    std::optional<QString> problem;
    if (!start)
        problem = QStringLiteral("Could not build the start section %1.").arg(id);
    else if (!SectionFactory::hasScreen(*start))
        problem = QStringLiteral("Could not show the start section %1: sections of kind %2 have no screen.")
                      .arg(QString::number(id), caseName(start->sectionType));
    if (!problem)
        return true;
    if (NotificationManager::sharedInstance().pendingLinksShowASection()) {
        LOG_WARNING(*problem);
        return true;
    }
    LOG_ERROR(*problem);
    return false;
}

void runLoader(const std::optional<QString>& filePath, const App::ProgressAction& progress,
               const App::CompletionAction& completion, Clock::time_point start)
{
    auto finish = [&](bool loaded) {
        if (completion)
            completion(loaded);
    };
    // The records of the app, taken from one arena that lives as long as they do.
    const ModelArena::Scope arena;
    auto reader = BinaryReader::make(filePath);
    if (!reader) {
        // Without a path the file was not where the launch screen looks for it.
        LOG_ERROR(QStringLiteral("Could not read the app file: ")
                  + filePath.value_or(PlovantaPath::path() + QStringLiteral("app.dat (no such file)")));
        return finish(false);
    }
    const bool decoded = App::decodeBlocks(*reader, Config::prepare, progress);
    // The reader and its string table are no longer needed; the section
    // registry keeps the file mapped to build sections from.
    reader.reset();
    if (!decoded || !aSectionShows())
        return finish(false);

    AdManager::sharedInstance().startInitialize();
    finish(true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    LOG_INFO(QStringLiteral("App load time: ") + QString::number(seconds, 'g', QLocale::FloatingPointShortest));
    App::sharedInstance().setIsDecoded(true);
}

} // namespace

bool App::decodeBlocks(BinaryReader& reader, const std::function<void()>& afterHeader, const ProgressAction& progress)
{
    auto step = [&](const char* name, const std::function<bool(BinaryReader&)>& decode) {
        if (!decodeBlock(reader, name, decode))
            return false;
        if (progress)
            progress(reader.progress());
        return true;
    };

    if (!step("header", [](BinaryReader& r) { return App::sharedInstance().decodeAppProperties(r); }))
        return false;

    if (afterHeader)
        afterHeader();
    // Decoders post the location-usage notification, so its listener must exist first.
    LocationManager::sharedInstance();
    TextManager::sharedInstance();
    const ActionManager::Batch actions;

    return step("shadings", [](BinaryReader& r) { return ShadingManager::sharedInstance().decode(r); })
           && step("resources", [](BinaryReader& r) { return ResourceManager::sharedInstance().decode(r); })
           && step("default styles", [](BinaryReader& r) { return SectionManager::sharedInstance().decodeDefaultStyles(r); })
           && step("action labels", [](BinaryReader& r) { return ActionManager::sharedInstance().decode(r); })
           && step("advertising", [](BinaryReader& r) { return AdManager::sharedInstance().decode(r); })
           && decodeBlock(reader, "flags", skipBetweenBlocks)
           && step("bars", [](BinaryReader& r) { return BarManager::sharedInstance().decode(r); })
           && step("external triggers", [](BinaryReader& r) { return ExternalTriggerManager::sharedInstance().decode(r); })
           && step("notifications", [](BinaryReader& r) { return NotificationManager::sharedInstance().decode(r); })
           && step("global bodies", [](BinaryReader& r) { return GlobalBodysManager::sharedInstance().decode(r); })
           && step("sections", [](BinaryReader& r) { return SectionManager::sharedInstance().decode(r); });
}

void App::createInstance(const std::optional<QString>& filePath, ProgressAction progress,
                         ConfigLoadedAction configLoaded, CompletionAction completion)
{
    sharedInstance().loadApp(filePath, std::move(progress), std::move(configLoaded), std::move(completion));
    sharedInstance().setWasUpdated(checkWasUpdated());
}

void App::loadApp(const std::optional<QString>& filePath, ProgressAction progress, ConfigLoadedAction configLoaded,
                  CompletionAction completion)
{
    const auto start = Clock::now();
    GlobalVariablesManager::buildUniqueDeviceId();
    Config::load();
    if (configLoaded)
        configLoaded();
    platform::DispatchQueue::global(platform::QoS::userInteractive)
        .async([filePath, progress = std::move(progress), completion = std::move(completion), start] {
            runLoader(filePath, progress, completion, start);
        });
}

} // namespace player
