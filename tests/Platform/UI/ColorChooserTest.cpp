/*
 * Opens the platform colour chooser over a real window, waits for its modal dialog, and checks
 * that the dialog fits inside the host widget and is centred over it. The test then clicks the
 * standard red swatch and OK, and waits for the completion callback to hand back that same colour.
 */
#include "Platform/UI/ColorChooser.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"
#include "support/RealWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace platform;

// The picker itself opens over the app's window and inside it, and gives the
// swatch tapped once OK is chosen.
TEST(ColorChooserTest, ThePickerFitsOverTheAppsWindow)
{
    testsupport::runInRealWindow([] {
        Window window(Rect(0, 0, 375, 667));
        window.makeKeyAndVisible();
        QWidget host;
        host.resize(375, 667);
        // Attaches the platform window to a real QWidget at scale 1.0, so the native dialog has a
        // host to open over.
        NativeViewHost::attach(&window, &host, 1.0);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The outer optional records that the callback ran, apart from the colour it carried,
        // which may itself be empty.
        std::optional<std::optional<QColor>> answer;
        ColorChooser::choose(QColor(Qt::white), [&](const std::optional<QColor>& colour) { answer = colour; });
        QDialog* dialog = nullptr;
        ASSERT_TRUE(runMainLoopUntil([&] {
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        }));
        EXPECT_LE(dialog->frameGeometry().width(), host.frameGeometry().width());
        EXPECT_LE(dialog->frameGeometry().height(), host.frameGeometry().height());
        EXPECT_TRUE(host.frameGeometry().contains(dialog->frameGeometry().center()));
        const QString red = QColorDialog::standardColor(1).name();
        QToolButton* swatch = nullptr;
        // Swatches are matched by accessible name against standardColor(1)'s name; if several
        // match, the last one wins.
        for (auto* button : dialog->findChildren<QToolButton*>())
            if (button->accessibleName() == red)
                swatch = button;
        ASSERT_NE(swatch, nullptr);
        QTest::mouseClick(swatch, Qt::LeftButton);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, QColorDialog::standardColor(1));
        NativeViewHost::detach(&window);
    });
}
