/*
 * Runs the full App loader against app files written by the test writers and checks its reports,
 * results and ordering. createInstance takes progress, configuration-loaded and completion
 * callbacks. The fixture collects them into LoadRun and spins the main loop until the completion
 * has run and, on success, the decoded flag is set. Tests cover files changed on disk after or
 * during loading, truncation at every offset, failing blocks, unshowable start sections and the
 * flag byte before the bars. The loaded model is reset around each test and each case, since App
 * and the managers are shared singletons.
 */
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

#include <QDateTime>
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
    // One progress value per decoded block, as a percentage of the file size.
    std::vector<float> reports;
    // Empty until the completion runs; finished() in load() waits on it.
    std::optional<bool> result;
    bool decodedInsideCompletion = true;
    bool loadTimeLoggedBeforeCompletion = true;
    int postsBeforeCompletion = -1;
    bool completionOnCallingThread = true;
};

class AppLoadingTest : public ::testing::Test {
protected:
    // Both before and after, so no singleton state carries over between tests.
    void SetUp() override { resetLoadedModel(); }
    void TearDown() override { resetLoadedModel(); }

    QString writeFile(const QByteArray& bytes)
    {
        // Each call truncates and rewrites the same app.dat under the test home, so cases within
        // one test reuse one path.
        const QString path = home.dataPath() + QStringLiteral("/app.dat");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Loads and waits for the completion and, after a success, for the decoded flag.
    LoadRun load(const std::optional<QString>& path)
    {
        // run and mutex are shared_ptrs captured by value, so callbacks firing on another thread
        // or after load() returns still touch live objects.
        auto run = std::make_shared<LoadRun>();
        auto mutex = std::make_shared<std::mutex>();
        auto* caller = QThread::currentThread();
        // Counting load-time lines now lets the completion tell whether a new one was logged
        // before it ran.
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
            // The decoded flag is set after the completion, so waiting on result alone would
            // return before a successful load has finished; a failed load never sets the flag and
            // ends the wait on result.
            return run->result.has_value() && (!*run->result || App::sharedInstance().isDecoded());
        };
        EXPECT_TRUE(platform::runMainLoopUntil(finished));
        std::lock_guard lock(*mutex);
        // Copied under the lock, since the callbacks write from the loader thread.
        return *run;
    }

    TestHome home;
    LogCapture log;
    std::atomic<int> posts{0};
    // Registers, at construction, an observer on the posting queue that counts decoded
    // notifications; posts is declared first, so it is initialized before this lambda runs.
    bool observing = [this] {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::appDecodedSuccessfully, platform::ObserverQueue::posting,
            [this](const platform::Notification&) { ++posts; });
        return true;
    }();
};

// The loaded app reads its sections from the file in place. One cut short
// or written to afterwards no longer holds the records that were checked: no
// section is built from it, and the log says why. One replaced by another
// file leaves the mapped bytes whole, so its sections still open.
TEST_F(AppLoadingTest, AFileChangedOnDiskAfterLoadingBuildsNoMoreSectionsAndSaysSo)
{
    AppFileWriter w;
    // layout.reportOffsets holds the reader offset at each of the eleven progress reports; index 9
    // is the tenth, so cutting there keeps everything read up to that report.
    const auto layout = writeApp(w, minimalApp());
    AppFileWriter other;
    AppFixture otherApp = minimalApp();
    otherApp.header.name = QStringLiteral("Other");
    writeApp(other, otherApp);
    const QString line = QStringLiteral("Section 1 (-) cannot be opened: the app file changed on disk after the player "
                                        "started. Start the player again.");

    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        bool opens;
    };
    // Only the rename case gives the path a new file while the one opened at load keeps its bytes;
    // the other three change that same file by truncating it, by overwriting its tail with filler,
    // or by truncating and rewriting it through writeFile.
    const Case cases[] = {
        {"cut short", [&](const QString& path) { ASSERT_TRUE(QFile::resize(path, layout.reportOffsets.at(9))); },
         false},
        {"written to in place",
         [&](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.seek(layout.reportOffsets.at(9)));
             file.write(QByteArray(w.size() - layout.reportOffsets.at(9), '\x0E'));
         },
         false},
        {"rewritten whole", [&](const QString& path) { writeFile(other.data()); (void)path; }, false},
        {"replaced by another file",
         [&](const QString& path) {
             const QString fresh = path + QStringLiteral(".new");
             QFile file(fresh);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(other.data());
             file.close();
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(fresh, path));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLoadedModel();
        const int lines = log.count(line);
        const QString path = writeFile(w.data());
        // Shipped long before it runs: a change now is a new time of change.
        QFile shipped(path);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        // Backdating the modification time three days makes any change during the run show as a
        // newer time.
        ASSERT_TRUE(shipped.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        shipped.close();
        ASSERT_EQ(load(path).result, true);
        c.change(path);
        // Section 1 is built on demand here, after the change, so this lookup is what notices it;
        // its log line must appear exactly once for each failing case.
        const auto web = SectionManager::sharedInstance().sectionById(1);
        EXPECT_EQ(web != nullptr, c.opens);
        EXPECT_EQ(log.count(line), lines + (c.opens ? 0 : 1));
        // The start section was built while loading and stays.
        EXPECT_NE(SectionManager::sharedInstance().sectionById(0), nullptr);
    }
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
    // The second callback runs while decoding, where the configuration is fetched, and truncates
    // the file under the open reader.
    const bool decoded = App::decodeBlocks(
        *reader, [&] { ASSERT_TRUE(QFile::resize(path, layout.reportOffsets.at(9))); }, [&](float) { ++reports; });
    EXPECT_FALSE(decoded);
    // The header was read before the cut; no block after it passes.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("The app file changed on disk while it was read.")));
}

TEST_F(AppLoadingTest, WellFormedFileReportsElevenRisingValuesAndFinishesInOrder)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    const QString path = writeFile(w.data());
    bool configLoaded = false;
    auto* caller = QThread::currentThread();
    std::atomic<bool> done{false};
    // The configuration callback must run on the calling thread before createInstance returns;
    // this first load only checks that and is then discarded.
    App::createInstance(path, nullptr, [&] { configLoaded = QThread::currentThread() == caller; },
                        [&](bool) { done = true; });
    EXPECT_TRUE(configLoaded); // on the calling thread, before createInstance returned
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return done && App::sharedInstance().isDecoded(); }));
    resetLoadedModel();
    posts = 0;

    const LoadRun run = load(path);
    ASSERT_EQ(run.result, true);
    ASSERT_EQ(run.reports.size(), 11u);
    for (size_t i = 0; i < run.reports.size(); ++i) {
        SCOPED_TRACE(i);
        // Each report is the reader offset over the file size as a percentage, e.g. a report at
        // offset 500 of a 2000-byte file reads 25.
        EXPECT_NEAR(run.reports[i], 100.0 * layout.reportOffsets[i] / w.size(), 1e-3);
        if (i > 0) {
            EXPECT_GE(run.reports[i], run.reports[i - 1]);
        }
    }
    EXPECT_FLOAT_EQ(run.reports.back(), 100.0f);
    // The completion runs on the loader thread, not the one that called createInstance.
    EXPECT_FALSE(run.completionOnCallingThread);

    // The completion comes first; the load time, the flag and the notification after it.
    EXPECT_FALSE(run.decodedInsideCompletion);
    EXPECT_FALSE(run.loadTimeLoggedBeforeCompletion);
    EXPECT_EQ(run.postsBeforeCompletion, 0);
    EXPECT_TRUE(App::sharedInstance().isDecoded());
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return posts == 1; }));
    // Two lines, because this test loaded the file twice.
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
    // No failed load logs a load time.
    EXPECT_EQ(log.count(QStringLiteral("App load time: ")), 0);
    // What was read before the failing block stays.
    EXPECT_EQ(ShadingManager::sharedInstance().shading(0)->colorHexString(), QStringLiteral("#14283CFF"));
    EXPECT_NE(ResourceManager::sharedInstance().resource(QStringLiteral("welcome")), nullptr);

    resetLoadedModel();
    // Without a path the loader falls back to PlovantaPath::path() plus app.dat, which does not
    // exist here.
    EXPECT_EQ(load(std::nullopt).result, false);
    // Without a path the line says where the file was looked for.
    EXPECT_TRUE(log.contains(QStringLiteral("Could not read the app file: ") + PlovantaPath::path()
                             + QStringLiteral("app.dat (no such file)")));
}

// The launch screen opens the start section once loading has ended: one that
// cannot be built or has no screen would leave it at full progress for ever.
TEST_F(AppLoadingTest, AStartSectionThatCannotBeShownFailsTheLoad)
{
    struct Case {
        const char* name;
        int startId;
        std::vector<SectionRecord> more;
        const char* line;
    };
    const Case cases[] = {
        {"outside the table", 7, {}, "Could not build the start section 7."},
        {"a record that builds nothing", 2, {codeOnly(int(SectionType::splash))}, "Could not build the start section 2."},
        {"a kind without a screen", 2, {record(VideoSectionFixture{})},
         "Could not show the start section 2: sections of kind video have no screen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture app = minimalApp();
        app.sections.startId = c.startId;
        for (const auto& record : c.more)
            app.sections.records.push_back(record);
        AppFileWriter w;
        writeApp(w, app);
        resetLoadedModel();
        posts = 0;
        const LoadRun run = load(writeFile(w.data()));
        EXPECT_EQ(run.result, false);
        EXPECT_EQ(run.reports.size(), 11u);
        EXPECT_FALSE(App::sharedInstance().isDecoded());
        EXPECT_EQ(posts, 0);
        EXPECT_EQ(log.count(QString::fromLatin1(c.line)), 1);
    }
    EXPECT_EQ(log.count(QStringLiteral("App load time: ")), 0);
}

// A cut anywhere must fail the load, with a report for each block read in full.
TEST_F(AppLoadingTest, EveryTruncationFailsInsteadOfLoadingAnEmptyApp)
{
    AppFileWriter w;
    const auto layout = writeApp(w, minimalApp());
    for (qint64 cut = 0; cut < w.size(); ++cut) {
        SCOPED_TRACE(cut);
        resetLoadedModel();
        // The file is cut at each offset in turn, from empty up to one byte short.
        const LoadRun run = load(writeFile(w.data().left(cut)));
        EXPECT_EQ(run.result, false);
        // A block counts as read in full when its report offset is at or before the cut, e.g. a
        // cut exactly at a report offset keeps that report.
        const auto complete = std::count_if(layout.reportOffsets.begin(), layout.reportOffsets.end(),
                                            [&](qint64 offset) { return offset <= cut; });
        EXPECT_EQ(qint64(run.reports.size()), complete);
        // Stops at the first failing cut so one fault does not repeat for every later offset.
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
        // Whichever flag value is written, with or without its two texts, the loader reaches the
        // bars intact: one bottom bar and two sections each time.
        app.flag = c.flag;
        app.flagFirst = c.first;
        app.flagSecond = c.second;
        // A trailing byte after the app data shows that extra bytes at the end do not fail the
        // load.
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
