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
    c->textLabel()->setNumberOfLines(0);
    c->textLabel()->setText(text);
    c->detailTextLabel()->setNumberOfLines(0);
    c->detailTextLabel()->setText(detail);
    return c;
}

double fitted(TableViewCell& c, bool base)
{
    const Size target(320, 0);
    return (base ? c.TableViewCell::systemLayoutSizeFitting(target, LayoutPriority::required, LayoutPriority::fittingSizeLevel)
                 : c.systemLayoutSizeFitting(target, LayoutPriority::required, LayoutPriority::fittingSizeLevel))
        .height;
}

} // namespace

TEST(MultilineTableViewCellTest, AStackedDetailAddsItsHeightAndASideBySideOneOnlyWhatItOvertops)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto subtitle = cell(TableViewCellStyle::subtitle, QStringLiteral("A title"),
                         QStringLiteral("2019-03-05 10:00, a date line long enough to wrap onto a second line"), *root);
    root->layoutIfNeeded();
    const double detail = subtitle->detailTextLabel()->frame().height();
    EXPECT_GT(detail, subtitle->textLabel()->frame().height());
    EXPECT_DOUBLE_EQ(fitted(*subtitle, false), fitted(*subtitle, true) + detail);

    auto sideBySide = cell(TableViewCellStyle::value1, QStringLiteral("Title"),
                           QStringLiteral("A detail that wraps over several lines beside its title"), *root);
    root->layoutIfNeeded();
    const double th = sideBySide->textLabel()->frame().height();
    const double dh = sideBySide->detailTextLabel()->frame().height();
    ASSERT_GT(sideBySide->detailTextLabel()->frame().x(), sideBySide->textLabel()->frame().x());
    ASSERT_GT(dh, th);
    EXPECT_DOUBLE_EQ(fitted(*sideBySide, false), fitted(*sideBySide, true) + dh - th);

    // A cell with only its text label is measured as any other.
    auto single = std::make_shared<MultilineTableViewCell>(TableViewCellStyle::defaultStyle);
    single->setFrame(Rect(0, 0, 320, 44));
    root->addSubview(single);
    single->textLabel()->setText(QStringLiteral("Only a title"));
    EXPECT_DOUBLE_EQ(fitted(*single, false), fitted(*single, true));
}
