#include "Model/App.h"

#include "Constants/Constants.h"
#include "Managers/BarManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Managers/ShadingManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "Utils/PlovantaPath.h"
#include "support/AppWriter.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace player;
using namespace testsupport;

namespace {

// What one run of the loader reported.
struct LoadRun {
    std::vector<float> reports;
    std::optional<bool> result;
    bool decodedInsideCompletion = true;
    bool loadTimeLoggedBeforeCompletion = true;
    int postsBeforeCompletion = -1;
    bool completionOnCallingThread = true;
};

class AppLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { resetLoadedModel(); }
    void TearDown() override { resetLoadedModel(); }

    QString writeFile(const QByteArray& bytes)
    {
        const QString path = home.dataPath() + QStringLiteral("/app.dat");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Loads and waits for the completion and, after a success, for the decoded flag.
    LoadRun load(const std::optional<QString>& path)
    {
        auto run = std::make_shared<LoadRun>();
        auto mutex = std::make_shared<std::mutex>();
        auto* caller = QThread::currentThread();
        const int loadTimeLines = log.count(QStringLiteral("App load time: "));
        App::createInstance(
            path,
            [run, mutex](float p) {
                std::lock_guard lock(*mutex);
                run->reports.push_back(p);
            },
            nullptr,
            [this, run, mutex, caller, loadTimeLines](bool loaded) {
                std::lock_guard lock(*mutex);
                run->decodedInsideCompletion = App::sharedInstance().isDecoded();
                run->loadTimeLoggedBeforeCompletion = log.count(QStringLiteral("App load time: ")) > loadTimeLines;
                run->postsBeforeCompletion = posts.load();
                run->completionOnCallingThread = QThread::currentThread() == caller;
                run->result = loaded;
            });
        auto finished = [&] {
            std::lock_guard lock(*mutex);
            return run->result.has_value() && (!*run->result || App::sharedInstance().isDecoded());
        };
        EXPECT_TRUE(platform::runMainLoopUntil(finished, 10000));
        std::lock_guard lock(*mutex);
        return *run;
    }

    TestHome home;
    LogCapture log;
    std::atomic<int> posts{0};
    bool observing = [this] {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::appDecodedSuccessfully, platform::ObserverQueue::posting,
            [this](const platform::Notification&) { ++posts; });
        return true;
    }();
};

// The loaded app reads its sections from the file in place: one cut short
// afterwards builds no section from what is no longer there, and ends nothing.
TEST_F(AppLoadingTest, SectionsOfAFileCutShortAfterLoadingAreNone)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    const QString path = writeFile(w.data());
    ASSERT_EQ(load(path).result, true);
    ASSERT_TRUE(QFile::resize(path, layout.reportOffsets.at(9)));
    EXPECT_EQ(SectionManager::sharedInstance().sectionById(0), nullptr);
    EXPECT_TRUE(SectionManager::sharedInstance().sections().empty());
}

// The file read in place may be cut short while the configuration is fetched:
// the blocks after it then read zeros, which must not pass for an app.
TEST_F(AppLoadingTest, AFileCutShortWhileLoadingFailsTheLoad)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    const QString path = writeFile(w.data());
    auto reader = BinaryReader::make(path);
    ASSERT_TRUE(reader);
    int reports = 0;
    const bool decoded = App::decodeBlocks(
        *reader, [&] { ASSERT_TRUE(QFile::resize(path, layout.reportOffsets.at(9))); }, [&](float) { ++reports; });
    EXPECT_FALSE(decoded);
    // The header was read before the cut; no block after it passes.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("The app file was cut short while it was read.")));
}

TEST_F(AppLoadingTest, WellFormedFileReportsElevenRisingValuesAndFinishesInOrder)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    const QString path = writeFile(w.data());
    bool configLoaded = false;
    auto* caller = QThread::currentThread();
    std::atomic<bool> done{false};
    App::createInstance(path, nullptr, [&] { configLoaded = QThread::currentThread() == caller; },
                        [&](bool) { done = true; });
    EXPECT_TRUE(configLoaded); // on the calling thread, before createInstance returned
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return done && App::sharedInstance().isDecoded(); }, 10000));
    resetLoadedModel();
    posts = 0;

    const LoadRun run = load(path);
    ASSERT_EQ(run.result, true);
    ASSERT_EQ(run.reports.size(), 11u);
    for (size_t i = 0; i < run.reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(run.reports[i], 100.0 * layout.reportOffsets[i] / w.size(), 1e-3);
        if (i > 0) {
            EXPECT_GE(run.reports[i], run.reports[i - 1]);
        }
    }
    EXPECT_FLOAT_EQ(run.reports.back(), 100.0f);
    EXPECT_FALSE(run.completionOnCallingThread);

    // The completion comes first; the load time, the flag and the notification after it.
    EXPECT_FALSE(run.decodedInsideCompletion);
    EXPECT_FALSE(run.loadTimeLoggedBeforeCompletion);
    EXPECT_EQ(run.postsBeforeCompletion, 0);
    EXPECT_TRUE(App::sharedInstance().isDecoded());
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return posts == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("App load time: ")), 2);

    EXPECT_EQ(App::sharedInstance().name(), QStringLiteral("Minimal"));
    EXPECT_EQ(SectionManager::sharedInstance().sections().size(), 2u);
    EXPECT_NE(BarManager::sharedInstance().bar(QStringLiteral("bottom")), nullptr);
}

TEST_F(AppLoadingTest, FailuresEndWithTheReportsOfTheBlocksReadBefore)
{
    AppFileWriter good;
    writeApp(good, minimalApp());
    AppFileWriter header;
    writeHeader(header, {});
    AppFixture badStyles = minimalApp();
    badStyles.defaultStyles.imageMapMarker = 4;
    AppFileWriter styles;
    writeApp(styles, badStyles);

    struct Case {
        const char* name;
        std::optional<QByteArray> file; // none: no file at all
        size_t reports;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 0},
        {"ends inside the header", header.data().left(header.size() - 3), 0},
        {"empty file", QByteArray(), 0},
        {"default-styles count mismatch", styles.data(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLoadedModel();
        posts = 0;
        std::optional<QString> path;
        if (c.file)
            path = writeFile(*c.file);
        else
            path = home.dataPath() + QStringLiteral("/absent.dat");
        const LoadRun run = load(path);
        EXPECT_EQ(run.result, false);
        EXPECT_EQ(run.reports.size(), c.reports);
        EXPECT_FALSE(App::sharedInstance().isDecoded());
        EXPECT_EQ(posts, 0);
    }
    EXPECT_EQ(log.count(QStringLiteral("App load time: ")), 0);
    // What was read before the failing block stays.
    EXPECT_EQ(ShadingManager::sharedInstance().shading(0)->colorHexString(), QStringLiteral("#14283CFF"));
    EXPECT_NE(ResourceManager::sharedInstance().resource(QStringLiteral("welcome")), nullptr);

    resetLoadedModel();
    EXPECT_EQ(load(std::nullopt).result, false);
    // Without a path the line says where the file was looked for.
    EXPECT_TRUE(log.contains(QStringLiteral("Could not read the app file: ") + PlovantaPath::path()
                             + QStringLiteral("app.dat (no such file)")));
}

// A cut anywhere must fail the load, with a report for each block read in full.
TEST_F(AppLoadingTest, EveryTruncationFailsInsteadOfLoadingAnEmptyApp)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    for (qint64 cut = 0; cut < w.size(); ++cut) {
        SCOPED_TRACE(cut);
        resetLoadedModel();
        const LoadRun run = load(writeFile(w.data().left(cut)));
        EXPECT_EQ(run.result, false);
        const auto complete = std::count_if(layout.reportOffsets.begin(), layout.reportOffsets.end(),
                                            [&](qint64 offset) { return offset <= cut; });
        EXPECT_EQ(qint64(run.reports.size()), complete);
        if (HasFailure())
            break;
    }
}

TEST_F(AppLoadingTest, FlagByteDecidesWhatIsSkippedBeforeTheBars)
{
    struct Case {
        int flag;
        std::optional<QString> first;
        std::optional<QString> second;
    };
    const Case cases[] = {
        {1, QStringLiteral("first text"), QStringLiteral("second")},
        {1, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},
        {2, std::nullopt, std::nullopt},
        {-1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        AppFixture app = minimalApp();
        app.flag = c.flag;
        app.flagFirst = c.first;
        app.flagSecond = c.second;
        app.trailingByte = 0xEE;
        AppFileWriter w;
        writeApp(w, app);
        resetLoadedModel();
        const LoadRun run = load(writeFile(w.data()));
        EXPECT_EQ(run.result, true);
        EXPECT_EQ(BarManager::sharedInstance().count(), 1);
        EXPECT_NE(BarManager::sharedInstance().bar(QStringLiteral("bottom")), nullptr);
        EXPECT_EQ(SectionManager::sharedInstance().sections().size(), 2u);
    }
}

} // namespace
