#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/Label.h"
#include "support/CostlyHtml.h"
#include "support/StyledHtml.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace testsupport;

namespace {

// More elements before the first word than a stand-in reads.
QString emptyElements()
{
    return QStringLiteral("<span></span>").repeated(5000);
}

// Its first words, then more than a stand-in holds, then its end.
QString news()
{
    return QStringLiteral("<p>Harbour news</p>") + article(8) + QStringLiteral("<p>the end</p>");
}

std::shared_ptr<Label> labelShowing(const AttributedString& text)
{
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setAttributedText(text);
    return label;
}

} // namespace

// A text longer than what is read in place shows the first text a reader
// sees while it is read, past a pasted picture, a style sheet or a comment;
// a label showing it measures it whatever its stand-in holds, which asks for
// its form, and the whole text shows: formatted, or, when it is past what Qt
// is given, as its whole plain form.
TEST(RichTextReadingTest, ALongTextAlwaysShows)
{
    const QString tooDeep = QStringLiteral("<div>").repeated(300) + QStringLiteral("deep")
        + QStringLiteral("</div>").repeated(300);
    const struct {
        const char* name;
        QString html;
        bool standInShowsFirstWords;
    } cases[] = {
        {"a pasted picture without alt", pastedPhoto() + news(), true},
        {"a long style block", longStyleBlock() + news() + QStringLiteral("</body></html>"), true},
        {"a long comment", longComment() + news(), true},
        {"all three", longComment() + longStyleBlock() + pastedPhoto() + news(), true},
        {"more elements than a stand-in reads", emptyElements() + pastedPhoto() + news(), false},
        {"past what Qt is given", pastedPhoto() + news() + tooDeep, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.html.size(), 16 * 1024);
        const AttributedString text = AttributedString::fromHtml(c.html);
        EXPECT_TRUE(awaitsItsForm(text));
        if (c.standInShowsFirstWords) {
            EXPECT_TRUE(text.string().startsWith(QStringLiteral("Harbour news"))) << text.string().left(80).toStdString();
            EXPECT_FALSE(text.string().contains(QStringLiteral("the end")));
        }
        const auto label = labelShowing(text);
        EXPECT_GT(label->heightForWidth(320), 0);
        ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(text); }, 60000)) << "its form never came";
        EXPECT_TRUE(label->text().contains(QStringLiteral("Harbour news")));
        EXPECT_TRUE(label->text().contains(QStringLiteral("the end")));
        EXPECT_GT(label->heightForWidth(320), 1000);
    }
}
