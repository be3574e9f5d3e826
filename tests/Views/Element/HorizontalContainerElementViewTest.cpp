/*
 * Checks how HorizontalContainerElementView lays out its columns. Each column's perWidth is a
 * percentage of the row's width. When the percentages add up to 100 or less, the columns sit side
 * by side, each as tall as the tallest. Above 100, the columns go into a ScrollView, the row's
 * first subview, which scrolls sideways only. A row with no columns builds no subviews and no
 * constraints. The helpers build a column of line strips, build a row through the factory, and
 * find the scroll view.
 */
#include "Views/Element/HorizontalContainerElementView.h"

#include "Factories/ElementFactory.h"
#include "Model/Element/LineElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ScrollView.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Rect;
using testsupport::container;
using testsupport::element;

namespace {

// A column of `lines` line strips (7 points each).
std::shared_ptr<Element> column(int perWidth, int lines = 1)
{
    // Each LineElement adds a 7-point strip to the column's height.
    std::vector<std::shared_ptr<Element>> childs;
    for (int i = 0; i < lines; ++i)
        childs.push_back(element<LineElement>());
    return container(std::move(childs), perWidth);
}

std::shared_ptr<HorizontalContainerElementView> rowView(std::vector<std::shared_ptr<Element>> columns)
{
    auto row = container<HorizontalContainerElement>(std::move(columns));
    // Returns null if the factory made some other kind of view for the row.
    return std::dynamic_pointer_cast<HorizontalContainerElementView>(ElementFactory::elementView(row));
}

std::shared_ptr<platform::ScrollView> scrollViewOf(const platform::View& row)
{
    // A row with no columns has no subviews, so there is no scroll view.
    if (row.subviews().empty())
        return nullptr;
    return std::dynamic_pointer_cast<platform::ScrollView>(row.subviews()[0]);
}

} // namespace

TEST(HorizontalContainerElementViewTest, UpToOneHundredPercentLaysColumnsSideBySide)
{
    const struct {
        int first, second;
        double secondX, secondWidth;
    } cases[] = {{50, 50, 150, 150}, {100, 0, 300, 0}, {30, 20, 90, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.second);
        testsupport::ElementViewHost host(300);
        auto view = rowView({column(c.first), column(c.second)});
        host.show(view);
        EXPECT_FALSE(scrollViewOf(*view));
        ASSERT_EQ(view->childViews().size(), 2u);
        // One percent of the 300-point host is 3 points, and a single line is 7 tall.
        EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, 0, 3.0 * c.first, 7));
        EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(c.secondX, 0, c.secondWidth, 7));
    }
}

TEST(HorizontalContainerElementViewTest, ColumnsSpanTheRowAsTallAsTheTallest)
{
    testsupport::ElementViewHost host(300);
    auto view = rowView({column(50, 1), column(50, 3)});
    host.show(view);
    // Three lines of 7 make 21, and the one-line column is stretched to match.
    EXPECT_EQ(host.frameOf(*view).height(), 21);
    EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, 0, 150, 21));
    EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(150, 0, 150, 21));
}

TEST(HorizontalContainerElementViewTest, MoreThanOneHundredPercentScrollsSidewaysOnly)
{
    testsupport::ElementViewHost host(300);
    // 60 + 50 = 110 percent, more than the row holds.
    auto view = rowView({column(60, 2), column(50)});
    host.show(view);
    auto scrollView = scrollViewOf(*view);
    ASSERT_TRUE(scrollView);
    EXPECT_EQ(host.frameOf(*scrollView), Rect(0, 0, 300, 14));
    // The content is 110 percent of 300, which is 330, and two lines tall (14).
    EXPECT_EQ(scrollView->contentSize(), platform::Size(330, 14));
    ASSERT_EQ(view->childViews().size(), 2u);
    // These frames are inside the scroll view's content, not the host.
    EXPECT_EQ(view->childViews()[0]->frame(), Rect(0, 0, 180, 14));
    EXPECT_EQ(view->childViews()[1]->frame(), Rect(180, 0, 150, 14));
    // The content can scroll 330 - 300 = 30 points.
    EXPECT_EQ(scrollView->maximumContentOffset().x, 30);

    // A diagonal drag moves the strip sideways; the vertical offset stays 0.
    testsupport::TouchDriver finger(host.window);
    // The drag moves both left and down.
    finger.drag({200, 10}, {140, 30}, 0.5, 10);
    // The offset is read only after the scrolling has stopped.
    platform::runMainLoopUntil([&] { return !scrollView->isDecelerating(); });
    EXPECT_GT(scrollView->contentOffset().x, 0);
    EXPECT_EQ(scrollView->contentOffset().y, 0);
    scrollView->setContentOffset({10, 25});
    // The requested vertical offset of 25 is clamped to 0, and the horizontal one is kept.
    EXPECT_EQ(scrollView->contentOffset(), platform::Point(10, 0));
}

TEST(HorizontalContainerElementViewTest, OneOverOneHundredScrollsAndNoChildrenBuildsNothing)
{
    testsupport::ElementViewHost host(300);
    // 51 + 50 = 101 already scrolls, while exactly 100 does not.
    EXPECT_TRUE(scrollViewOf(*rowView({column(51), column(50)})));
    EXPECT_FALSE(scrollViewOf(*rowView({column(50), column(50)})));

    auto empty = rowView({});
    EXPECT_TRUE(empty->childViews().empty());
    EXPECT_TRUE(empty->subviews().empty());
    // An empty row also adds no constraints.
    EXPECT_TRUE(empty->constraints().empty());
}
