/*
 * Tests the gallery, camera and file picker actions. FileChooser::answerForTesting sets the
 * chooser's answer in advance. pick runs the action, checks that a picker is showing and then runs
 * the main loop until it has gone. A picked picture is encoded as JPEG into the documents folder
 * and its file name is stored in the named variable; failures are logged and leave the variable
 * unchanged. The fixture creates a 6×4 green PNG and the documents folder before each test.
 */
#include "Managers/ActionManager.h"

#include "Controllers/SectionNavigationController.h"
#include "Managers/SectionManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/DocumentPickerViewController.h"
#include "Platform/UI/FileChooser.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/Window.h"
#include "Utils/PlovantaPath.h"
#include "support/ActionRecorders.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace player;
using namespace testsupport;
using platform::ImagePickerController;

namespace {

class ActionManagerPickersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        VariableManager::sharedInstance().resetForTesting();
        navigation = std::make_shared<SectionNavigationController>(std::make_shared<platform::ViewController>());
        navigation->pushViewController(top, false);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        SectionManager::sharedInstance().setNavigationController(navigation);

        QImage pixels(6, 4, QImage::Format_RGB32);
        pixels.fill(Qt::green);
        picture = home.root() + "/holiday.png";
        ASSERT_TRUE(pixels.save(picture));
        QDir().mkpath(documents());
    }
    void TearDown() override
    {
        // Clears the preset answer so later tests do not inherit it.
        platform::FileChooser::answerForTesting(std::nullopt);
        VariableManager::sharedInstance().resetForTesting();
        resetLoadedModel();
    }

    static ActionManager& manager() { return ActionManager::sharedInstance(); }
    static QString variable(const QString& name) { return VariableManager::sharedInstance().getString(name); }
    static QString documents() { return *PlovantaPath::documentsPath(); }
    // The picker has gone once neither the navigation controller nor top is presenting anything.
    bool pickerGone() const { return navigation->presentedViewController() == nullptr && top->presentedViewController() == nullptr; }
    // Runs the action, lets the file chooser answer and waits until the picker has gone.
    void pick(ActionType type, const QString& variableName, std::optional<QString> answer)
    {
        platform::FileChooser::answerForTesting(answer);
        manager().handle(makeAction(type, variableName));
        // The picker must already be showing when handle returns, because the preset answer is
        // only used once the main loop runs.
        ASSERT_FALSE(pickerGone());
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return pickerGone(); }));
    }

    TestHome home;
    LogCapture log;
    QString picture;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
    std::shared_ptr<platform::ViewController> top = std::make_shared<platform::ViewController>();
    std::shared_ptr<SectionNavigationController> navigation;
};

} // namespace

TEST_F(ActionManagerPickersTest, APickedPictureIsStoredAsJpegAndItsFileNameGoesToTheVariable)
{
    // The stored name is the picked file name, "_", two groups of digits joined by "." and ".jpg".
    // The file holds a JPEG of the same 6×4 size.
    pick(ActionType::gallery, "var.photo", picture);
    const QString fileName = variable("var.photo");
    EXPECT_TRUE(QRegularExpression(R"(^holiday\.png_\d+\.\d+\.jpg$)").match(fileName).hasMatch()) << fileName.toStdString();
    QImageReader stored(documents() + u'/' + fileName);
    EXPECT_EQ(stored.format(), "jpeg");
    EXPECT_EQ(stored.size(), QSize(6, 4));
    EXPECT_TRUE(log.contains("Image path (" + fileName + ") stored in var.photo from photo library."));
}

TEST_F(ActionManagerPickersTest, CancellingKeepsTheVariableAndALaterPictureStillReachesIt)
{
    // Cancelling leaves the variable empty, and a later pick with the same variable still works.
    pick(ActionType::gallery, "var.photo", std::nullopt);
    EXPECT_EQ(variable("var.photo"), "");

    pick(ActionType::gallery, "var.photo", picture);
    EXPECT_TRUE(variable("var.photo").startsWith("holiday.png_"));
}

TEST_F(ActionManagerPickersTest, AFileThatIsNoPictureStoresNothingAndLeavesTheVariable)
{
    // The file has a picture's extension but holds text, so it cannot be decoded.
    const QString notes = home.root() + "/notes.png";
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not a picture");
    file.close();
    pick(ActionType::gallery, "var.photo", notes);
    EXPECT_EQ(variable("var.photo"), "");
    EXPECT_TRUE(QDir(documents()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(log.contains("The picked file is not a readable picture; nothing was stored."));
    EXPECT_FALSE(log.contains("stored in var.photo"));
}

// With no camera, the camera action shows no picker and never asks the file chooser.
TEST_F(ActionManagerPickersTest, ADesktopHasNoCameraSoTheCameraActionDoesNothing)
{
    QStringList received;
    manager().onCameraActionFinished = [&](const QString& name) { received << name; };
    platform::FileChooser::answerForTesting(picture);
    manager().handle(makeAction(ActionType::camera, "var.photo"));
    EXPECT_TRUE(pickerGone());
    EXPECT_EQ(platform::FileChooser::requestCount(), 0);

    // The earlier camera slot stays and takes what a camera picker reports.
    auto camera = std::make_shared<ImagePickerController>(ImagePickerController::SourceType::camera);
    // A result from a camera-source picker is saved as a "camera_" file and passed to
    // onCameraActionFinished, but var.photo is not set.
    manager().imagePickerDidFinishPicking(*camera, {platform::Image::fromFile(picture), std::nullopt});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !received.isEmpty(); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].startsWith("camera_"));
    EXPECT_TRUE(QFile::exists(documents() + u'/' + received[0]));
    EXPECT_EQ(variable("var.photo"), "");
}

// A picked photo is read, decoded, encoded and written while the window goes
// on: the main loop never waits for it. Picked from a pipe that nothing is
// written to yet, the photo's read cannot end until the main loop has turned.
TEST_F(ActionManagerPickersTest, APhotoIsStoredWhileTheWindowGoesOn)
{
    // The photo is a 1200×900 JPEG served through a FIFO, so reading it blocks until the writer
    // thread writes.
    QImage pixels(1200, 900, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pixels.save(&buffer, "jpeg", 90));
    const QString photo = home.root() + "/big.jpg";
    ASSERT_EQ(::mkfifo(QFile::encodeName(photo).constData(), 0600), 0);

    // Writes the photo once the main loop has turned after the pick, or, if
    // it never does, after a bound only a blocked main thread reaches.
    std::mutex mutex;
    std::condition_variable turned;
    bool mainLoopTurned = false;
    bool turnedBeforeWrite = false;
    std::thread writer([&] {
        {
            std::unique_lock lock(mutex);
            // The writer waits up to 60 seconds for the marker. Only a main thread blocked in the
            // read would make it reach that limit.
            turned.wait_for(lock, std::chrono::seconds(60), [&] { return mainLoopTurned; });
            turnedBeforeWrite = mainLoopTurned;
        }
        // A reader that stops early must not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        QFile pipe(photo);
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write(jpeg);
    });

    platform::FileChooser::answerForTesting(photo);
    manager().handle(makeAction(ActionType::gallery, "var.photo"));
    bool markerRan = false;
    // This marker is queued after handle and can run only if the main loop is not stuck reading
    // the pipe.
    platform::DispatchQueue::main().async([&] {
        markerRan = true;
        std::lock_guard lock(mutex);
        mainLoopTurned = true;
        turned.notify_all();
    });
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return markerRan; }));
    // The 60-second bound matches the writer's wait, so a blocked read still ends.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return pickerGone(); }, 60000));
    writer.join();
    EXPECT_TRUE(turnedBeforeWrite) << "the main loop waited for the picked file";
    QImageReader stored(documents() + u'/' + variable("var.photo"));
    EXPECT_EQ(stored.size(), QSize(1200, 900));
}

TEST_F(ActionManagerPickersTest, AFailedWriteIsLoggedAndLeavesTheVariable)
{
    // A file where the documents folder should be.
    const QString folder = documents();
    // A regular file replaces the documents folder, so saving into it fails.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QFileInfo(documents()).isFile());
    pick(ActionType::gallery, "var.photo", picture);
    // The gallery pick logs the same message as a camera save.
    EXPECT_TRUE(log.contains("Error saving image from camera."));
    EXPECT_EQ(variable("var.photo"), "");
}

// The file action presents a DocumentPickerViewController from top as a form sheet. The variable
// gets the fully encoded file URL, so the spaces become %20. Cancelling leaves the variable empty.
TEST_F(ActionManagerPickersTest, APickedDocumentGivesItsFileAddress)
{
    const QString path = home.root() + "/notes and more.txt";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    platform::FileChooser::answerForTesting(path);
    manager().handle(makeAction(ActionType::file, "var.doc"));
    auto* picker = dynamic_cast<platform::DocumentPickerViewController*>(top->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->modalPresentationStyle(), platform::ModalPresentationStyle::formSheet);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return pickerGone(); }));
    EXPECT_EQ(variable("var.doc"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(variable("var.doc").startsWith("file:///"));

    pick(ActionType::file, "var.other", std::nullopt);
    EXPECT_EQ(variable("var.other"), "");
}
