/*
 * Tests that HeaderView gives a picture header the container's full width at the picture's aspect
 * ratio, and no height and no activity wheel when there is no picture to load. SetUp resets the
 * loaded model and registers a 600x300 picture "wide", a picture "gone" whose file is never
 * written, and a text resource "words"; the tests call these 0, 1 and 2. place() pins a header
 * into a 375-wide container and lays it out, and wheel() finds an activity indicator among its
 * subviews.
 */
#include "Views/Header/HeaderView.h"

#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "support/GeometryPrinters.h"
#include "support/LoadedModel.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class HeaderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        QImage picture(600, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/wide.png")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture::image(QStringLiteral("wide"), QStringLiteral("wide.png")),
                                       ResourceFixture::image(QStringLiteral("gone"), QStringLiteral("gone.png")),
                                       ResourceFixture::text(QStringLiteral("words"))}));
    }
    void TearDown() override { resetLoadedModel(); }

    // A header in a container 375 points wide, pinned at the top and pulled
    // flat weakly, as the section screen's content does.
    std::shared_ptr<HeaderView> place(int imageResource)
    {
        auto header = std::make_shared<Header>();
        header->imageResource = imageResource;
        auto view = std::make_shared<HeaderView>(header);
        container->addSubview(view);
        view->makeConstraints([](platform::ConstraintMaker& make) {
            make.left().right().top().equalToSuperview();
            // The low-priority zero height gives way to the picture's aspect ratio when there is a
            // picture and makes the header flat when there is none.
            make.height().equalTo(0.0).priority(platform::LayoutPriority::defaultLow);
        });
        container->layoutIfNeeded();
        return view;
    }
    static platform::ActivityIndicator* wheel(HeaderView& view)
    {
        // Returns the first activity indicator among the direct subviews, or null if there is
        // none.
        for (const auto& v : view.subviews())
            if (auto* indicator = dynamic_cast<platform::ActivityIndicator*>(v.get()))
                return indicator;
        return nullptr;
    }

    TestHome home;
    std::shared_ptr<platform::View> container = std::make_shared<platform::View>(platform::Rect(0, 0, 375, 600));
};

TEST_F(HeaderViewTest, PictureSpansTheWidthAtItsAspectRatio)
{
    auto view = place(0);
    // 600x300 at width 375 gives height 187.5.
    EXPECT_EQ(view->frame(), platform::Rect(0, 0, 375, 187.5));
    EXPECT_EQ(view->contentMode(), platform::ContentMode::scaleAspectFill);
    EXPECT_NE(view->image(), nullptr);
    EXPECT_EQ(wheel(*view), nullptr);

    container->setFrame(platform::Rect(0, 0, 500, 600));
    container->layoutIfNeeded();
    // At width 500 the same ratio gives height 250.
    EXPECT_EQ(view->frame(), platform::Rect(0, 0, 500, 250));
}

TEST_F(HeaderViewTest, WithoutAPictureTheHeaderHasNoHeightAndNoWheel)
{
    // A failed request takes the wheel away; with no picture to ask for
    // (none, or a resource of another kind) nothing loads, so none turns.
    for (int resource : {1, -1, 2}) {
        SCOPED_TRACE(resource);
        auto view = place(resource);
        EXPECT_EQ(view->frame().height(), 0);
        EXPECT_EQ(view->image(), nullptr);
        EXPECT_EQ(wheel(*view), nullptr);
        // Removed before the next case so each one is placed in an empty container.
        view->removeFromSuperview();
    }
}

} // namespace
