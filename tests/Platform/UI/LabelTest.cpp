/*
 * Checks how Label measures itself: its intrinsic size from text, font and line limit;
 * heightForWidth as text wraps; its height following a width set by constraints; and the import of
 * HTML into AttributedString. Expected heights are built from lineHeight, so they use the same
 * font metrics device as Font, and comparisons allow a point or two for rounding.
 */
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "support/GeometryPrinters.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace platform;

namespace {
// Gives the height of one line of the font as Qt measures it on Font's reference device; the tests
// compare label heights with multiples of it, rounded up or within a tolerance.
double lineHeight(const Font& font)
{
    return QFontMetricsF(font.toQt(), Font::referenceDevice()).height();
}
} // namespace

TEST(LabelTest, IntrinsicSizeFollowsTextFontAndLines)
{
    Label label;
    // An empty label asks for no space at all.
    EXPECT_EQ(label.intrinsicContentSize(), Size(0, 0));
    label.setFont(Font::systemFont(20));
    label.setText(QStringLiteral("Hello"));
    const Size one = label.intrinsicContentSize();
    EXPECT_GT(one.width, 40);
    // A single line is as tall as the font's line height rounded up to a whole point.
    EXPECT_EQ(one.height, std::ceil(lineHeight(Font::systemFont(20))));
    label.setText(QStringLiteral("Hello Hello"));
    // Doubling the word plus a space should grow the width by well over 1.8 times.
    EXPECT_GT(label.intrinsicContentSize().width, one.width * 1.8);

    // Several lines: the height grows with the line count as the width shrinks.
    label.setNumberOfLines(0);
    // With 0 lines, meaning no limit, a 1000-wide label keeps one line, while "Hello Hello" at
    // just over one word's width wraps to two.
    const double wide = label.heightForWidth(1000);
    const double narrow = label.heightForWidth(one.width + 2);
    EXPECT_EQ(wide, one.height);
    EXPECT_NEAR(narrow, 2 * lineHeight(Font::systemFont(20)), 2.0);
    label.setNumberOfLines(1);
    // A limit of one line caps the height even at a width that would wrap.
    EXPECT_EQ(label.heightForWidth(one.width + 2), one.height);
    label.setText(QString());
    // Empty text measures 0 high at any width.
    EXPECT_EQ(label.heightForWidth(100), 0);
}

TEST(LabelTest, HeightFollowsWidthInALayout)
{
    // Text views hold a multi-line label whose left, right and top are the view's,
    // and the view is as tall as the label.
    auto root = std::make_shared<View>(Rect(0, 0, 400, 800));
    auto holder = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setFont(Font::systemFont(16));
    label->setText(QStringLiteral("The quick brown fox jumps over the lazy dog again and again and again"));
    root->addSubview(holder);
    holder->addSubview(label);
    // The width handle is kept so the loop below can move the holder's width with updateOffset.
    auto width = std::shared_ptr<Constraint>();
    holder->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        width = make.width().equalTo(400.0).constraint();
    });
    label->makeConstraints([&](ConstraintMaker& make) { make.left().right().top().equalToSuperview(); });
    // The holder takes its height from the label, whose height comes from heightForWidth at the
    // width layout gave it.
    holder->makeConstraints([&](ConstraintMaker& make) { make.height().equalTo(label.get()); });

    const double line = lineHeight(Font::systemFont(16));
    struct Case {
        double width;
        int minLines;
        int maxLines;
    };
    // At 400 wide the text takes 2 lines, at 150 between 4 and 6, and at 1000 one; 400 comes last
    // again to show that shrinking and growing give the first result back.
    for (const Case& c : {Case{400, 2, 2}, Case{150, 4, 6}, Case{1000, 1, 1}, Case{400, 2, 2}}) {
        width->updateOffset(c.width);
        root->layoutIfNeeded();
        EXPECT_EQ(label->frame().width(), c.width);
        EXPECT_EQ(label->frame().height(), label->heightForWidth(c.width));
        // The bounds allow one point either way around whole multiples of the line height.
        EXPECT_GE(label->frame().height(), c.minLines * line - 1) << c.width;
        EXPECT_LE(label->frame().height(), c.maxLines * line + 1) << c.width;
        EXPECT_EQ(holder->frame().height(), label->frame().height());
    }

    // New text or a line limit lays the label out again.
    label->setText(QStringLiteral("Short"));
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame().height(), std::ceil(line));
    label->setText(QStringLiteral("One two three four five six seven eight nine ten eleven twelve thirteen"));
    // With a one-line limit, the long text stays one line high.
    label->setNumberOfLines(1);
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame().height(), std::ceil(line));
    label->setNumberOfLines(2);
    // At 120 wide with a two-line limit the label is two lines high; lifting the limit then lets
    // it grow past three.
    width->updateOffset(120);
    root->layoutIfNeeded();
    EXPECT_NEAR(label->frame().height(), 2 * line, 2);
    label->setNumberOfLines(0);
    root->layoutIfNeeded();
    EXPECT_GT(label->frame().height(), 3 * line);
}

TEST(LabelTest, HtmlImportKeepsColourSizeBreaksAndEntities)
{
    // The markup sets a red colour, a system family name and a 20-pixel size, and contains escaped
    // entities and a line break.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><body><font color=\"#FF0000\"><span style=\"font-family: -apple-system; "
        "font-size: 20.0px;\">Fish &amp; chips<br/><b>bold</b> &lt;tag&gt;</span></font></body></html>");
    const AttributedString text = AttributedString::fromHtml(html);
    // Entities are decoded, the br becomes a newline, and tags leave no text of their own.
    EXPECT_EQ(text.string(), QStringLiteral("Fish & chips\nbold <tag>"));
    EXPECT_EQ(text.colorAt(0).hexString(), QStringLiteral("#FF0000"));
    // The test expects "-apple-system" to map to the platform system family and 20px to a 20-point
    // size.
    EXPECT_EQ(text.familyAt(0), Font::systemFamily());
    EXPECT_EQ(text.pointSizeAt(0), 20);
    // An integer pixel size without a decimal point is read the same way.
    EXPECT_EQ(AttributedString::fromHtml(QStringLiteral("<span style=\"font-size: 17px\">x</span>")).pointSizeAt(0), 17);

    Label label;
    label.setNumberOfLines(0);
    label.setAttributedText(text);
    // Two lines at 20 points.
    const double line = lineHeight(Font::systemFont(20));
    // The newline from the br forces a second line even with no width limit.
    EXPECT_NEAR(label.intrinsicContentSize().height, 2 * line, 2);
    EXPECT_EQ(label.text(), text.string());
    label.setNumberOfLines(1);
    EXPECT_NEAR(label.intrinsicContentSize().height, line, 2);

    // Malformed markup still yields text rather than failing.
    EXPECT_EQ(AttributedString::fromHtml(QStringLiteral("<b>open")).string(), QStringLiteral("open"));
    // Empty markup gives an empty attributed string.
    EXPECT_TRUE(AttributedString::fromHtml(QString()).isEmpty());
}
