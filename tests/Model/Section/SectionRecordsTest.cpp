/*
 * Tests decoding of the info, web and video section records, each written by a fixture writer and
 * read back with id 2. The shared helper checks the decode result and that the reader ends at the
 * record's end without overrunning. The web tests cover trimming of the URL, the leading "@" of
 * the resource name, flag values other than 1, and the notification raised for URLs that ask for
 * the location. The video test checks that its action is registered with the action manager and
 * that alignment and width values come through.
 */
#include "Managers/ActionManager.h"
#include "Model/Element/TextElement.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Decodes a T with id 2 and checks that it ends exactly at the record's end.
template <class T, class F>
std::shared_ptr<T> decodeWhole(void (*writer)(AppFileWriter&, const F&), const F& fixture, bool expectOk = true)
{
    AppFileWriter w;
    writer(w, fixture);
    BinaryReader reader(w.data());
    auto section = std::make_shared<T>(2);
    EXPECT_EQ(section->decode(reader), expectOk);
    EXPECT_EQ(reader.currentOffset(), w.size());
    // A reader that ran past its data may still report the right offset, so overrun is checked on
    // its own.
    EXPECT_FALSE(reader.overran());
    return section;
}

} // namespace

TEST(SectionRecordsTest, InfoSectionReadsItsBody)
{
    InfoSectionFixture f;
    // One text child gives a body whose single child must come back as a TextElement with the same
    // ref.
    f.body.children = {child(TextElementFixture{.ref = QStringLiteral("hello")})};
    auto info = decodeWhole<InfoSection>(writeInfoSection, f);
    ASSERT_TRUE(info->mainContainer);
    ASSERT_EQ(info->mainContainer->childs.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<TextElement>(info->mainContainer->childs[0])->ref, QStringLiteral("hello"));

    InfoSectionFixture broken;
    // A child holding only a kind value cannot be read as an element, and the whole section decode
    // is expected to fail.
    broken.body.children = {kindOnly(6)};
    AppFileWriter w;
    writeInfoSection(w, broken);
    BinaryReader reader(w.data());
    InfoSection section(0);
    EXPECT_FALSE(section.decode(reader));
}

TEST(SectionRecordsTest, WebSectionFields)
{
    // Fields are URL, resource name and the zoom, JavaScript and cookie flags; 1 gives true and 2
    // gives false.
    WebSectionFixture f{{}, QStringLiteral("  https://example.org/a\t"), QStringLiteral("@@site"), 1, 2, 1};
    auto web = decodeWhole<WebSection>(writeWebSection, f);
    EXPECT_EQ(web->urlString, QStringLiteral("  https://example.org/a\t"));
    ASSERT_TRUE(web->url());
    // The stored string keeps its spaces and tab, while url() parses the trimmed form.
    EXPECT_EQ(web->url()->toString(), QStringLiteral("https://example.org/a"));
    // "@@site" loses one leading "@" and becomes "@site".
    EXPECT_EQ(web->resourceName, QStringLiteral("@site"));
    EXPECT_TRUE(web->allowZoom);
    EXPECT_FALSE(web->allowJavascript);
    EXPECT_TRUE(web->allowCookies);

    // Flag values 0, 2 and -1 all turn the option off; only 1 turns it on.
    for (int flag : {0, 2, -1}) {
        auto off = decodeWhole<WebSection>(writeWebSection, WebSectionFixture{{}, {}, QStringLiteral("@a"), flag,
                                                                              flag, flag});
        EXPECT_FALSE(off->allowZoom || off->allowJavascript || off->allowCookies);
        EXPECT_EQ(off->resourceName, QStringLiteral("a"));
        // An empty URL string gives no url().
        EXPECT_FALSE(off->url());
    }

    // Built directly, without decoding, to test url() on a string holding a line break, which
    // gives no URL although a trailing tab is trimmed.
    WebSection lineBreak(0);
    lineBreak.urlString = QStringLiteral("https://example.org/\n");
    EXPECT_FALSE(lineBreak.url());
}

TEST(SectionRecordsTest, WebSectionWithLocationPostsOnce)
{
    QStringList consumers;
    int owner = 0;
    // The observer collects the "consumer" value of each location usage notification; &owner is
    // only the key used to remove it later.
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("LocationUsageNotification"), platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { consumers << n.userInfo.value("consumer").toString(); });
    // Both URLs hold a location placeholder, one with a capital L, and together they must give
    // exactly one notification.
    decodeWhole<WebSection>(writeWebSection, WebSectionFixture{.url = QStringLiteral("https://x/?p={location}")});
    decodeWhole<WebSection>(writeWebSection, WebSectionFixture{.url = QStringLiteral("https://x/?p={Location}")});
    bool drained = false;
    // Runs the main loop until a block queued after both decodes has run, giving work they queued
    // on the main queue its turn before the list is checked.
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    // Removed before owner and consumers go out of scope, since the lambda captures them by
    // reference.
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);
    EXPECT_EQ(consumers, QStringList{"web section"});
}

TEST(SectionRecordsTest, VideoSectionFields)
{
    // Positional fields are the action, horizontal 2, vertical 1, width -5 and orientation 3; 2
    // and 1 must map to right and middle.
    auto video = decodeWhole<VideoSection>(writeVideoSection,
                                           VideoSectionFixture{{}, {6, QStringLiteral("http://v")}, 2, 1, -5, 3});
    ASSERT_TRUE(video->action);
    EXPECT_EQ(video->action->parameter, QStringLiteral("http://v"));
    // Decoding appends the video's action to the shared action manager, so it is the last one
    // there.
    EXPECT_EQ(ActionManager::sharedInstance().actions().back(), video->action);
    EXPECT_EQ(video->videoAligment, (Alignment{HorizontalAlignment::right, VerticalAlignment::middle}));
    EXPECT_EQ(video->perWidth, -5);
    EXPECT_EQ(video->videoOrientation, 3);

    // Horizontal 3 and vertical -1 fall back to the default alignment, and a width of 300 is
    // stored without clamping.
    auto odd = decodeWhole<VideoSection>(writeVideoSection, VideoSectionFixture{{}, {}, 3, -1, 300});
    EXPECT_EQ(odd->videoAligment, Alignment{});
    EXPECT_EQ(odd->perWidth, 300);
}
