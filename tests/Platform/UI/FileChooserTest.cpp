/*
 * Checks that FileChooser::choose shows a modal QFileDialog over a Window attached to a real
 * QWidget host, and that the dialog starts in FileChooser::startFolder. The working directory is
 * moved to a temporary folder for the test and restored at the end, and the result is reported
 * through a callback.
 */
#include "Platform/UI/FileChooser.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"
#include "support/RealWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

// The desktop's file dialog opens over the app's window, fits inside it, and
// starts in the user's own folder, not in the folder the player was started from.
TEST(FileChooserTest, TheDialogFitsOverTheAppsWindowInTheUsersFolder)
{
    testsupport::runInRealWindow([] {
        QTemporaryDir started;
        const QString before = QDir::currentPath();
        // A fresh working directory makes the EXPECT_NE fail if the dialog simply starts where the
        // process stands.
        QDir::setCurrent(started.path());
        Window window(Rect(0, 0, 375, 667));
        window.makeKeyAndVisible();
        QWidget host;
        host.resize(375, 667);
        NativeViewHost::attach(&window, &host, 1.0);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The outer optional stays empty until the callback runs; inside it, nullopt means no file
        // was chosen.
        std::optional<std::optional<QString>> answer;
        FileChooser::choose(QStringLiteral("Choose a Document"), {QStringLiteral("All Files (*)")},
                            [&](const std::optional<QString>& path) { answer = path; });
        QFileDialog* dialog = nullptr;
        // The dialog appears asynchronously, so the main loop runs for up to 60 seconds until it
        // is the active, visible modal widget.
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->isVisible();
            },
            60000));
        EXPECT_LE(dialog->frameGeometry().width(), host.frameGeometry().width());
        EXPECT_LE(dialog->height(), host.height());
        EXPECT_TRUE(host.frameGeometry().contains(dialog->geometry().center()));
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(FileChooser::startFolder()).absolutePath());
        EXPECT_NE(QDir(FileChooser::startFolder()).absolutePath(), QDir(started.path()).absolutePath());
        dialog->reject();
        ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, 60000));
        // Rejecting the dialog reports no path.
        EXPECT_EQ(*answer, std::nullopt);
        NativeViewHost::detach(&window);
        QDir::setCurrent(before);
    });
}
