/*
 * Tests VerticalContainerElementView by checking the frames of line elements stacked in a column.
 * Each line is a LineElement 7 points high with a percentage width and a horizontal alignment, so
 * every expected frame follows from arithmetic on the host's width. The tests cover horizontal
 * alignment, percentages outside 0 to 100, vertical content alignment in a taller column, empty
 * columns and null children, nested columns, and negative widths in both columns and rows.
 */
#include "Views/Element/VerticalContainerElementView.h"

#include "Factories/ElementFactory.h"
#include "Model/Element/LineElement.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Rect;
using testsupport::container;
using testsupport::element;

namespace {

// A line strip is 7 points high whatever its style.
std::shared_ptr<Element> line(int perWidth = 100, HorizontalAlignment alignment = HorizontalAlignment::left)
{
    return element<LineElement>(perWidth, alignment);
}

std::shared_ptr<VerticalContainerElementView> columnView(const std::shared_ptr<Element>& column)
{
    return std::dynamic_pointer_cast<VerticalContainerElementView>(ElementFactory::elementView(column));
}

} // namespace

TEST(VerticalContainerElementViewTest, StacksChildrenByPercentageAndAlignment)
{
    testsupport::ElementViewHost host(300);
    // On 300 points: 100% is 300 at x 0, 50% is 150 centred at (300 − 150) / 2 = 75, and 25% is 75
    // right-aligned at 300 − 75 = 225, each one 7 below the one before.
    auto view = columnView(container({line(100, HorizontalAlignment::left), line(50, HorizontalAlignment::center),
                                      line(25, HorizontalAlignment::right)}));
    ASSERT_TRUE(view);
    host.show(view);

    ASSERT_EQ(view->childViews().size(), 3u);
    EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, 0, 300, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(75, 7, 150, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[2]), Rect(225, 14, 75, 7));
    // The column is exactly as tall as its stack when nothing else sizes it.
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 21));
    // One content view holds every child, in child order.
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0]->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0]->subviews()[2], view->childViews()[2]);
}

TEST(VerticalContainerElementViewTest, ZeroAndOversizedWidthsAreNotClamped)
{
    testsupport::ElementViewHost host(200);
    // 150% of 200 is 300; centred gives x = (200 − 300) / 2 = −50 and right-aligned gives 200 −
    // 300 = −100, so children overhang the column.
    auto view = columnView(container({line(0), line(150, HorizontalAlignment::left),
                                      line(150, HorizontalAlignment::center), line(150, HorizontalAlignment::right)}));
    host.show(view);

    ASSERT_EQ(view->childViews().size(), 4u);
    EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, 0, 0, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(0, 7, 300, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[2]), Rect(-50, 14, 300, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[3]), Rect(-100, 21, 300, 7));
}

TEST(VerticalContainerElementViewTest, PlacesTheBlockInATallerColumnByItsContentAlignment)
{
    const struct {
        VerticalAlignment alignment;
        double top;
    } cases[] = {{VerticalAlignment::top, 0}, {VerticalAlignment::middle, 43}, {VerticalAlignment::bottom, 86}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        testsupport::ElementViewHost host(300);
        auto column = container({line(), line()});
        column->contentAlignment.vertical = c.alignment;
        auto view = columnView(column);
        host.show(view, 100);
        EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 100));
        EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, c.top, 300, 7));
        EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(0, c.top + 7, 300, 7));
    }
}

TEST(VerticalContainerElementViewTest, EmptyColumnAndMissingChildViewsLeaveNoGap)
{
    testsupport::ElementViewHost host(300);
    auto empty = columnView(container({}));
    host.show(empty);
    EXPECT_TRUE(empty->childViews().empty());
    ASSERT_EQ(empty->subviews().size(), 1u);
    EXPECT_EQ(host.frameOf(*empty).height(), 0);

    // An absent child builds no view; the next one stacks under the last added.
    testsupport::ElementViewHost other(300);
    // The null child is skipped, so the 50% line sits directly under the first one at y 7.
    auto view = columnView(container({line(), nullptr, line(50)}));
    other.show(view);
    ASSERT_EQ(view->childViews().size(), 2u);
    EXPECT_EQ(other.frameOf(*view->childViews()[1]), Rect(0, 7, 150, 7));
    EXPECT_EQ(other.frameOf(*view).height(), 14);
}

TEST(VerticalContainerElementViewTest, NestedColumnsTakeTheirWidthFromTheirParent)
{
    testsupport::ElementViewHost host(400);
    // The inner column takes 50% of 400, which is 200; its right-aligned 50% line is 100 wide at x
    // 100, and its two lines make it 14 high.
    auto view = columnView(container({container({line(50, HorizontalAlignment::right), line()}, 50)}));
    host.show(view);
    auto inner = std::dynamic_pointer_cast<VerticalContainerElementView>(view->childViews()[0]);
    ASSERT_TRUE(inner);
    EXPECT_EQ(host.frameOf(*inner), Rect(0, 0, 200, 14));
    EXPECT_EQ(host.frameOf(*inner->childViews()[0]), Rect(100, 0, 100, 7));
    EXPECT_EQ(host.frameOf(*view).height(), 14);
}

TEST(VerticalContainerElementViewTest, NegativeWidthsTakeNoRoomInColumnsAndRows)
{
    testsupport::ElementViewHost host(300);
    // −50% becomes a zero width, but the line still takes its 7-point slot in the stack.
    auto view = columnView(container({line(-50), line(50)}));
    host.show(view);
    EXPECT_EQ(host.frameOf(*view->childViews()[0]), Rect(0, 0, 0, 7));
    EXPECT_EQ(host.frameOf(*view->childViews()[1]), Rect(0, 7, 150, 7));

    testsupport::ElementViewHost other(300);
    auto row = std::static_pointer_cast<ContainerElementView>(ElementFactory::elementView(
        container<HorizontalContainerElement>({container({line()}, -50), container({line()}, 80)})));
    other.show(row);
    EXPECT_EQ(other.frameOf(*row->childViews()[0]), Rect(0, 0, 0, 7));
    EXPECT_EQ(other.frameOf(*row->childViews()[1]), Rect(0, 0, 240, 7));
}
