/*
 * Tests how the shared SectionManager places section screens on the navigation stack that a
 * SectionStack fixture builds. Anchor sections stay under later screens, other sections give way
 * to the next one, and reopening a section shown lower down pops back to it. Kinds with no screen
 * leave the stack alone and log. The manager is a single shared instance, so each case that reuses
 * it first pops to the root and clears the current section; stackIds lists the section ids above
 * the launcher screen, which stays at the root. Further cases cover timed moves through the main
 * loop, empty input, goBack, taps through decoded menus, and a sheet outliving its screen.
 */
#include "Controllers/InfoSectionViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/SectionManager.h"
#include "Model/Section/ARCameraSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/VideoSection.h"
#include "Platform/UI/AlertController.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "Utils/ViewSearch.h"
#include "Views/Menu/MenuOptionView.h"
#include "support/MenuWriter.h"
#include "support/SectionStack.h"
#include "support/SectionWriter.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class SectionOpeningTest : public ::testing::Test {
protected:
    // Builds an info section with the given id and anchor flag, returned as the base Section type
    // the manager takes.
    static std::shared_ptr<Section> info(int id, bool anchor)
    {
        auto s = std::make_shared<InfoSection>(id);
        s->anchor = anchor;
        return s;
    }
    // Opens each of the sections in turn.
    void open(std::initializer_list<std::shared_ptr<Section>> list)
    {
        for (const auto& s : list)
            sections.openSection(s);
    }

    SectionStack stack;
    // The manager is a singleton, so state a case leaves behind carries over to the next unless
    // reset.
    SectionManager& sections = SectionManager::sharedInstance();
};

TEST_F(SectionOpeningTest, AnchorRuleAndReturnToScreensOnTheStack)
{
    // One scenario: the anchor flags of sections 1 and 2, which section to open last, and the ids
    // expected on the stack afterwards. For the last section, 3 means a fresh non-anchor section
    // with id 3, and anything else reopens section 1.
    struct Case {
        const char* name;
        bool anchorA;
        bool anchorB;
        int open;
        std::vector<int> expected;
    };
    // Traced for the first case: 1 is an anchor and stays, 2 goes on top as {1, 2}, and opening 3
    // replaces the non-anchor 2, leaving {1, 3}. In the last case both are anchors, so 3 is pushed
    // over them.
    const Case cases[] = {
        {"a screen that is no anchor is replaced", true, false, 3, {1, 3}},
        {"an anchor stays and is popped back to", true, true, 1, {1}},
        {"popping the top uncovers the target", false, false, 1, {1}},
        {"an anchor below stays when a new one comes", true, true, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the shared manager and stack so every case starts from the launcher alone with no
        // current section.
        stack.navigation->popToRootViewController(false);
        sections.setCurrentSection(nullptr);
        auto a = info(1, c.anchorA);
        auto b = info(2, c.anchorB);
        open({a});
        // A non-anchor section 1 gives way to the next one opened, so in that case 2's screen is
        // pushed straight onto the navigation controller to get both on the stack.
        if (c.anchorA)
            open({b});
        else
            stack.navigation->pushViewController(std::make_shared<InfoSectionViewController>(b), false);
        sections.openSection(c.open == 3 ? info(3, false) : a);
        EXPECT_EQ(stack.stackIds(), c.expected);
        // The current section must be the one on top of the expected stack.
        EXPECT_EQ(sections.currentSection()->sectionId, c.expected.back());
    }
}

TEST_F(SectionOpeningTest, ReplacingTheOnlySectionKeepsTheLaunchScreen)
{
    // Neither section is an anchor, so 2 replaces 1; the launcher must still sit below it at the
    // root.
    open({info(1, false), info(2, false)});
    EXPECT_EQ(stack.stackIds(), std::vector<int>{2});
    EXPECT_EQ(stack.navigation->viewControllers().front(), stack.launcher);
    EXPECT_TRUE(dynamic_cast<InfoSectionViewController*>(stack.navigation->topViewController()));
}

TEST_F(SectionOpeningTest, TheCurrentSectionIsComparedById)
{
    auto first = info(1, false);
    open({first});
    auto* shown = stack.navigation->topViewController();
    // Another object with the same id is the same section.
    open({info(1, true)});
    // The second open must neither push nor replace: the shown controller is the same object, and
    // the tracker holds only the first opening's event.
    EXPECT_EQ(stack.navigation->topViewController(), shown);
    EXPECT_EQ(stack.tracker->events.size(), 1);
}

TEST_F(SectionOpeningTest, KindsWithoutAScreenLeaveTheStackAsItIsAndSaySo)
{
    // Both kinds are tried over an anchor and a non-anchor info section, so neither stacking rule
    // may pop or replace it.
    for (auto kind : {std::shared_ptr<Section>(std::make_shared<ARCameraSection>(5)),
                      std::shared_ptr<Section>(std::make_shared<VideoSection>(6))}) {
        for (bool anchor : {false, true}) {
            stack.navigation->popToRootViewController(false);
            sections.setCurrentSection(nullptr);
            open({info(1, anchor)});
            LogCapture log;
            sections.openSection(kind);
            EXPECT_EQ(stack.stackIds(), std::vector<int>{1});
            EXPECT_EQ(sections.currentSection()->sectionId, 1);
            // Each attempt logs exactly one line naming the missing screen.
            EXPECT_EQ(log.count(QStringLiteral("No screen exists for sections of kind")), 1);
        }
    }
}

TEST_F(SectionOpeningTest, TimedStartSectionMovesOnThroughTheDispatcher)
{
    // Record 0 opens record 1 after 50 ms; it is no anchor, so it gives way.
    InfoSectionFixture splash;
    splash.section.anchor = 1; // the file's byte 1: no anchor
    splash.section.timerMilliseconds = 50;
    splash.section.timerAction = {.kind = int(ActionType::section), .parameter = QStringLiteral("1")};
    AppFileWriter w;
    // A two-record table: record 0 is the timed section and record 1 a default info section.
    writeSectionTable(w, {.records = {record(splash), record(InfoSectionFixture{})}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(sections.decode(reader));

    // Only record 0 is shown at first; the timer's move comes later on the main loop, so the stack
    // is polled until it reads {1}, and the test stops if that wait returns false.
    sections.openStartSection();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{0});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return stack.stackIds() == std::vector<int>{1}; }));
    EXPECT_EQ(sections.previousSection()->sectionId, 0);
    // One tracked event per section opened: the start section and the one its timer opened.
    EXPECT_EQ(stack.tracker->events.size(), 2);
}

TEST_F(SectionOpeningTest, NothingHappensWithoutSectionOrStack)
{
    // Neither an id with no record here, the start section, nor a null pointer adds a screen, so
    // only the launcher remains.
    sections.openSection(42);
    sections.openStartSection();
    sections.openSection(std::shared_ptr<Section>());
    EXPECT_EQ(stack.navigation->viewControllers().size(), 1u);

    // With the manager's navigation controller cleared, opening is ignored and no current section
    // is set; goBack is called in that state too, with nothing to check beyond returning.
    sections.setNavigationController(nullptr);
    sections.openSection(info(1, false));
    EXPECT_EQ(stack.navigation->viewControllers().size(), 1u);
    EXPECT_EQ(sections.currentSection(), nullptr);
    sections.goBack();
}

TEST_F(SectionOpeningTest, GoBackNeverLeavesTheFirstSectionScreen)
{
    // With only the launcher on the stack, going back leaves it there.
    sections.goBack();
    EXPECT_EQ(stack.navigation->viewControllers().size(), 1u);
    open({info(1, true)});
    // The first section screen is not popped, even though it is the only one.
    sections.goBack();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{1});
    // Section 1 is an anchor, so 2 is pushed on top; going back pops to 1, and afterwards there is
    // no previous section.
    open({info(2, false)});
    sections.goBack();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{1});
    EXPECT_EQ(sections.currentSection()->sectionId, 1);
    EXPECT_EQ(sections.previousSection(), nullptr);
}

TEST(SectionOpeningPathTest, BackFromAnInfoOpenedFromAListMenuOpenedFromTheStartMenu)
{
    // The start section's basic menu opens a list menu, whose option opens an info section;
    // back returns to the list menu when it is an anchor, else to the start menu it replaced.
    for (int listAnchorByte : {0, 1}) {
        // Anchor byte 0 makes the list menu an anchor that stays under the info screen; byte 1
        // lets the info screen replace it.
        SCOPED_TRACE(listAnchorByte);
        // Each pass builds its own stack and decodes the table anew.
        SectionStack stack;
        AppFileWriter w;
        MenuSectionFixture start{.menuType = 0, .options = {{QStringLiteral("List"), ActionFixture{1, "1"}}}};
        MenuSectionFixture list{.menuType = 1, .options = {{QStringLiteral("Info"), ActionFixture{1, "2"}}}};
        list.section.anchor = listAnchorByte;
        writeSectionTable(w, {.records = {record(start), record(list), record(InfoSectionFixture{})}});
        BinaryReader reader(w.data());
        auto& sections = SectionManager::sharedInstance();
        ASSERT_TRUE(sections.decode(reader));
        sections.openStartSection();
        TouchDriver finger(*stack.window);
        // Two taps: the first, on the start menu's option, opens the list; the second, on the
        // list's option, opens the info section. Layout runs before each search so the top
        // screen's views are in place when its option view is found and tapped.
        for (int step = 0; step < 2; ++step) {
            stack.window->layoutIfNeeded();
            auto option = subviewOf<MenuOptionView>(*stack.navigation->topViewController()->view());
            ASSERT_NE(option, nullptr);
            finger.tap(TouchDriver::centerOf(*option));
        }
        EXPECT_EQ(stack.stackIds(), (listAnchorByte == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 2}));
        // The previous section is the list menu when it stayed on the stack, else the start menu
        // it replaced.
        EXPECT_EQ(sections.previousSection()->sectionId, listAnchorByte == 0 ? 1 : 0);

        // Back goes through the action manager rather than straight to the section manager.
        ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::back, std::nullopt));
        const int expected = listAnchorByte == 0 ? 1 : 0;
        EXPECT_EQ(stack.stackIds().back(), expected);
        EXPECT_EQ(sections.currentSection()->sectionId, expected);
        // Clears the action manager's state so the next pass starts fresh.
        ActionManager::sharedInstance().resetForTesting();
    }
}

} // namespace

// A section that moves on by itself (its timer, a push's deep link) while one
// of its sheets is open replaces its screen; the sheet stays up and still works.
TEST_F(SectionOpeningTest, ASheetOpenWhenItsSectionMovesOnStaysUpAndWorks)
{
    // Section 1 is no anchor, so opening 2 later replaces its screen.
    sections.openSection(info(1, false));
    auto* timed = stack.navigation->topViewController();
    ASSERT_NE(timed, nullptr);
    std::vector<QString> chosen;
    auto sheet = platform::AlertController::make(std::nullopt, std::nullopt, platform::AlertControllerStyle::actionSheet);
    sheet->addAction(platform::AlertAction::make(QStringLiteral("Apple Maps"), platform::AlertActionStyle::defaultStyle,
                                                 [&](platform::AlertAction& a) { chosen.push_back(a.title()); }));
    sheet->addAction(platform::AlertAction::make(QStringLiteral("Cancel"), platform::AlertActionStyle::cancel));
    timed->present(sheet, true);
    // Only a weak reference is kept, so the test itself does not hold the replaced screen alive.
    std::weak_ptr<platform::ViewController> weakTimed = timed->shared_from_this();

    sections.openSection(info(2, false));
    // Layout runs so the sheet's button can be located by its centre for the tap.
    stack.window->layoutIfNeeded();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{2});
    // The replaced screen has been released, yet the sheet still has a presenter and sits in a
    // window.
    EXPECT_TRUE(weakTimed.expired());
    ASSERT_NE(sheet->presentingViewController(), nullptr);
    EXPECT_NE(sheet->view()->window(), nullptr);
    // Tapping the sheet's first action runs its handler and dismisses the sheet, leaving nothing
    // presented over the navigation controller.
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*sheet->buttonForAction(sheet->actions()[0].get())));
    EXPECT_EQ(chosen, std::vector<QString>{"Apple Maps"});
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(stack.navigation->presentedViewController(), nullptr);
}
