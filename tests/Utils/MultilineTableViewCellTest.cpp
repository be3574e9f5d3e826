/*
 * Checks that a multiline table cell's fitted height is its labels' heights added when the
 * subtitle style stacks them, and the taller label's height when the value1 style sets them side
 * by side. One helper builds both cells with unlimited lines, a 320-point frame and a shared root
 * view, and each test clears the margins so only label heights count.
 */
#include "Utils/MultilineTableViewCell.h"

#include <gtest/gtest.h>

using namespace player;
using namespace platform;

namespace {

std::shared_ptr<MultilineTableViewCell> cell(TableViewCellStyle style, const QString& text, const QString& detail,
                                             View& root)
{
    auto c = std::make_shared<MultilineTableViewCell>(style, QStringLiteral("FeedCell"));
    c->setFrame(Rect(0, 0, 320, 44));
    root.addSubview(c);
    // Zero lines lets each label wrap onto as many lines as its text needs.
    c->textLabel()->setNumberOfLines(0);
    c->textLabel()->setText(text);
    c->detailTextLabel()->setNumberOfLines(0);
    c->detailTextLabel()->setText(detail);
    return c;
}

double fitted(TableViewCell& c)
{
    // The width of 320 is required and the height is at fitting level, so the returned height is
    // what the content asks for.
    return c.systemLayoutSizeFitting(Size(320, 0), LayoutPriority::required, LayoutPriority::fittingSizeLevel).height;
}

} // namespace

// The row ends where its lowest label ends: no band below a date line.
TEST(MultilineTableViewCellTest, ARowIsAsTallAsItsLabelsStackedOrSideBySide)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto subtitle = cell(TableViewCellStyle::subtitle, QStringLiteral("A title"),
                         QStringLiteral("2019-03-05 10:00, a date line long enough to wrap onto a second line"), *root);
    // Empty margins leave nothing but the two label heights in the sum.
    subtitle->setLayoutMargins({});
    const double title = subtitle->textLabel()->heightForWidth(320);
    const double detail = subtitle->detailTextLabel()->heightForWidth(320);
    EXPECT_GT(detail, title);
    EXPECT_DOUBLE_EQ(fitted(*subtitle), title + detail);

    auto sideBySide = cell(TableViewCellStyle::value1, QStringLiteral("Title"),
                           QStringLiteral("A detail that wraps over several lines beside its title"), *root);
    sideBySide->setLayoutMargins({});
    // Sizes the cell to its fitted height and lays it out, so the detail label's frame can be
    // compared with the cell's height.
    sideBySide->setFrame(Rect(0, 0, 320, fitted(*sideBySide)));
    root->layoutIfNeeded();
    const Rect text = sideBySide->textLabel()->frame();
    const Rect beside = sideBySide->detailTextLabel()->frame();
    ASSERT_GT(beside.x(), text.x());
    ASSERT_GT(beside.height(), text.height());
    EXPECT_DOUBLE_EQ(sideBySide->frame().height(), beside.height());
}
