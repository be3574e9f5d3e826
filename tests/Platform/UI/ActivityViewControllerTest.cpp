/*
 * Checks the share sheet built from activity items. Texts and URLs are joined line by line into
 * the message of an action sheet that offers a copy action and a cancel action. Copying puts that
 * text, or for a picture item the image, on the system clipboard.
 */
#include "Platform/UI/ActivityViewController.h"

#include "Platform/UI/Image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

using platform::ActivityItem;
using platform::ActivityViewController;

TEST(ActivityViewControllerTest, ShowsTheTextsAndCopiesThemOrThePicture)
{
    auto sheet = ActivityViewController::make({QStringLiteral("Look"), QUrl("https://example.test/a")});
    EXPECT_EQ(sheet->preferredStyle(), platform::AlertControllerStyle::actionSheet);
    EXPECT_EQ(sheet->message(), QStringLiteral("Look\nhttps://example.test/a"));
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), ActivityViewController::copyTitle);
    EXPECT_EQ(sheet->actions()[1]->style(), platform::AlertActionStyle::cancel);
    // Not presented: choosing runs the handler at once.
    sheet->select(sheet->actions()[0]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Look\nhttps://example.test/a");

    QImage pixels(3, 5, QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    auto pictureSheet = ActivityViewController::make({std::make_shared<const platform::Image>(pixels)});
    // A sheet holding only a picture has no message.
    EXPECT_EQ(pictureSheet->message(), std::nullopt);
    pictureSheet->copyToClipboard();
    // The copied image keeps the item's 3 x 5 pixel size.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(3, 5));
}
