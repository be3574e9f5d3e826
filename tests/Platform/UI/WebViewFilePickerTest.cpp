#include "Platform/UI/WebView.h"
#include "Platform/UI/ColorChooser.h"
#include "Platform/UI/FileChooser.h"
#include "WebViewTestPages.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QImage>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

// A page's file input asks through the user's own picker, not the engine's
// desktop dialog: the page gets the file chosen, or none when the user cancels,
// and the picker shows the kinds of file the input takes.
TEST(WebViewFilePickerTest, AFileInputGetsWhatTheUsersPickerGives)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QImage(4, 4, QImage::Format_RGB32).save(photo);
        PagesInWindow pages;
        struct Case {
            const char* name;
            std::optional<QString> chosen;
            QString files;
        };
        for (const Case& c : {Case{"chosen", photo, QStringLiteral("photo.png")}, Case{"cancelled", std::nullopt, QString()}}) {
            SCOPED_TRACE(c.name);
            FileChooser::answerForTesting(std::optional<std::optional<QString>>(c.chosen));
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/input-%1").arg(QString::fromLatin1(c.name)),
                                        "<html><body style='margin:0'><input id=f type=file accept='image/*,.pdf' "
                                        "onchange='window.changed = true' style='display:block;width:375px;height:100px'>"
                                        "<div onclick='window.tapped = true' style='height:400px'></div></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil([] { return FileChooser::requestCount() == 1; })) << "no picker was asked";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a desktop dialog opened as well";
            const QString names = QStringLiteral("Array.from(document.getElementById('f').files).map(f => f.name).join()");
            if (c.chosen) {
                EXPECT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.changed === true")));
            } else {
                // A round trip to the page gives a change, were there one, time to come.
                evaluated(*view, QStringLiteral("1"));
            }
            EXPECT_EQ(evaluated(*view, names).toString(), c.files);
            const FileChooser::Request asked = FileChooser::lastRequest();
            EXPECT_EQ(asked.title, QStringLiteral("Choose a Document"));
            ASSERT_FALSE(asked.nameFilters.isEmpty());
            EXPECT_TRUE(asked.nameFilters.front().contains(QStringLiteral("*.png")) && asked.nameFilters.front().contains(QStringLiteral("*.pdf")))
                << asked.nameFilters.front().toStdString();
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        FileChooser::answerForTesting(std::nullopt);
    });
}

// A picker the page opened goes with its page: it never stays over the screen
// that comes next, taking the clicks meant for it.
TEST(WebViewFilePickerTest, ThePickersGoWithTheirPage)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        PagesInWindow pages;
        const auto shown = [](const QString& title) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(widget) && widget->isVisible() && widget->windowTitle() == title)
                    return true;
            return false;
        };
        struct Case {
            const char* name;
            QByteArray input;
            QString title;
        };
        for (const Case& c : {Case{"file", "type=file", QStringLiteral("Choose a Document")},
                              Case{"colour", "type=color", QStringLiteral("Choose a Colour")}}) {
            SCOPED_TRACE(c.name);
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/going-%1").arg(QString::fromLatin1(c.name)),
                                        "<html><body style='margin:0'><input " + c.input
                                            + " style='display:block;width:375px;height:667px'></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            // The engine waits for the picker's answer in a loop of its own: the
            // page is tapped, and taken down once its picker shows, from a timer.
            QElapsedTimer pace;
            QTimer user;
            QObject::connect(&user, &QTimer::timeout, [&] {
                if (!view)
                    return;
                if (shown(c.title)) {
                    view->setDelegate(nullptr);
                    view->removeFromSuperview();
                    view.reset();
                } else if (!pace.isValid() || pace.elapsed() > 1000) {
                    QTest::mouseClick(testsupport::nativePage(pages.host), Qt::LeftButton, {}, QPoint(40, 40));
                    pace.start();
                }
            });
            user.start(50);
            ASSERT_TRUE(runMainLoopUntil([&] { return !view; })) << "no picker showed";
            EXPECT_TRUE(runMainLoopUntil([&] { return !shown(c.title); })) << "the picker stayed";
        }
    });
}
