#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/Label.h"
#include "support/CostlyHtml.h"
#include "support/StyledHtml.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>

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

// A text shown at three widths keeps their layouts while a fourth width is
// asked for once: the layout least lately used is the one that goes, never
// one still in use.
TEST(RichTextReadingTest, TheLayoutLeastLatelyUsedGoes)
{
    const AttributedString text = AttributedString::fromHtml(article(40) + QStringLiteral("<p>kept</p>"));
    auto takesItsFormAt = [&](double width) {
        text.boundingSize(width);
        return runMainLoopUntil([&] { return !awaitsItsForm(text); }, 60000);
    };
    for (const double width : {300, 301, 302})
        ASSERT_TRUE(takesItsFormAt(width)) << width;
    text.boundingSize(300);
    ASSERT_TRUE(takesItsFormAt(303));
    for (const double width : {300.0, 302.0, 303.0}) {
        text.boundingSize(width);
        EXPECT_FALSE(awaitsItsForm(text)) << "laid out again at " << width;
    }
}

// Texts that hold a worker for seconds, whether judged cheap or costly (a
// letter under 150,000 combining marks, as many as there are layout
// threads), never hold a cheap text asked for after them: it takes its form
// while they are still being laid out.
TEST(RichTextReadingTest, ACheapTextNeverWaitsBehindOnesThatOverrun)
{
    std::vector<AttributedString> overrunning;
    for (int i = 0; i < std::max(2, QThread::idealThreadCount() / 2); ++i) {
        overrunning.push_back(
            AttributedString::fromHtml(QString(QChar(u'a' + i)) + QString(QChar(0x0301)).repeated(150000)));
        overrunning.back().boundingSize(320);
    }
    const AttributedString cheap = AttributedString::fromHtml(article(22) + QStringLiteral("<p>cheap</p>"));
    cheap.boundingSize(320);
    ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(cheap); }, 120000));
    EXPECT_TRUE(std::all_of(overrunning.begin(), overrunning.end(), [](const auto& t) { return awaitsItsForm(t); }))
        << "the cheap text waited until another was done";
}

// Texts whose style sheets are hostile, read in place or on a worker (one of
// 256 KB among them, judged cheap by its length until read), cost what
// they hold and hold no other text: a long article asked for after them
// takes its form, and each of them shows its text.
TEST(RichTextReadingTest, HostileSheetsHoldNoOtherText)
{
    std::vector<HostileSheet> sheets = hostileSheets();
    sheets.push_back({"256 KB of [c~=a] tried on 12 KB attributes", triesOnLongAttributes(256, u'~')});
    std::vector<AttributedString> hostile;
    for (const HostileSheet& h : sheets) {
        hostile.push_back(AttributedString::fromHtml(h.html + QStringLiteral("<p>shown</p>")));
        hostile.back().boundingSize(320);
    }
    const AttributedString ordinary = AttributedString::fromHtml(article(300) + QStringLiteral("<p>the end</p>"));
    ordinary.boundingSize(320);
    ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(ordinary); }, 60000)) << "it waited behind them";
    EXPECT_TRUE(ordinary.string().contains(QStringLiteral("the end")));
    for (size_t k = 0; k < hostile.size(); ++k) {
        SCOPED_TRACE(sheets[k].name);
        ASSERT_TRUE(runMainLoopUntil([&] { return !awaitsItsForm(hostile[k]); }, 60000));
        EXPECT_TRUE(hostile[k].string().contains(QStringLiteral("shown")));
    }
}

// A program that ends its application while layouts are being handed over,
// some queued for a loop that never turns again and some still under way,
// ends, whenever it does so.
TEST(RichTextReadingTest, AProgramEndsWithLayoutsStillHandedOver)
{
    for (const char* pause : {"100", "1000", "3000"}) {
        SCOPED_TRACE(pause);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(HAND_OVER_AT_EXIT_PROGRAM), {QString::fromLatin1(pause)});
        EXPECT_TRUE(runMainLoopUntil([&] { return program.state() == QProcess::NotRunning; }, 60000))
            << "it hangs";
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
            continue;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }
}
