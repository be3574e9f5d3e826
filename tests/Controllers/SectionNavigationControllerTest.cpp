/*
 * Checks what SectionNavigationController does around each push and pop. It updates the shared
 * SectionManager's current and previous section, logs "Previous section:" and "Current section:"
 * lines, and sends events to the stack's tracker. It sets isComingFromPopViewController on an
 * uncovered screen, adds a token label only under UI tests, and passes orientation questions to
 * the top screen. gtest builds the fixture, and so a fresh SectionStack, for each test, while
 * SectionManager is shared and read through currentId and previousId.
 */
#include "Controllers/SectionNavigationController.h"

#include "Constants/Constants.h"
#include "Managers/GlobalVariablesManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/SectionStack.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class SectionNavigationControllerTest : public ::testing::Test {
protected:
    SectionStack stack;
    SectionManager& sections = SectionManager::sharedInstance();

    // Maps "no section" to -1, so absent and real ids compare in one EXPECT_EQ.
    int currentId() const { return sections.currentSection() ? sections.currentSection()->sectionId : -1; }
    int previousId() const { return sections.previousSection() ? sections.previousSection()->sectionId : -1; }
};

TEST_F(SectionNavigationControllerTest, PushKeepsCurrentAndPreviousLogsAndTracks)
{
    LogCapture log;
    auto a = SectionStack::screen(SectionStack::section(1, false, QStringLiteral("Home")));
    stack.navigation->pushViewController(a, false);
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(previousId(), -1);
    EXPECT_FALSE(a->isComingFromPopViewController);
    // On the first push there is no previous section, so it is logged as "-".
    EXPECT_TRUE(log.contains(QStringLiteral("Previous section: -")));
    EXPECT_TRUE(log.contains(QStringLiteral("Current section: Home")));

    // A section without a name is tracked by its id and logged as "-".
    auto b = SectionStack::screen(SectionStack::section(7));
    stack.navigation->pushViewController(b, false);
    EXPECT_EQ(currentId(), 7);
    EXPECT_EQ(previousId(), 1);
    // mid(2) skips the two lines from the first push. The unnamed section is logged as "-" but
    // tracked by its id 7.
    EXPECT_EQ(log.messages().filter(QStringLiteral("section: ")).mid(2),
              (QStringList{QStringLiteral("Previous section: Home"), QStringLiteral("Current section: -")}));
    // Tracker events take the form "Open Section|Section Name|" followed by the name, or the id
    // when there is no name.
    EXPECT_EQ(stack.tracker->events, (QStringList{QStringLiteral("Open Section|Section Name|Home"),
                                                  QStringLiteral("Open Section|Section Name|7")}));
}

// Notes what a section screen sees of the section on screen while it loads and appears.
class WatchingScreen : public SectionViewController {
public:
    using SectionViewController::SectionViewController;
    void viewDidLoad() override
    {
        SectionViewController::viewDidLoad();
        note(QStringLiteral("load"));
    }
    void viewWillAppear(bool animated) override
    {
        SectionViewController::viewWillAppear(animated);
        note(QStringLiteral("will"));
    }
    void viewDidAppear(bool animated) override
    {
        SectionViewController::viewDidAppear(animated);
        note(QStringLiteral("did"));
    }
    QStringList seen;

private:
    // Records the stage, the {sectionName} global variable as currently replaced ("?" if
    // replacement yields nothing) and the previous section's name ("-" if absent).
    void note(const QString& when)
    {
        const auto previous = SectionManager::sharedInstance().previousSection();
        seen << when + u' ' +
                    GlobalVariablesManager::replaceGlobalVariables(QStringLiteral("{sectionName}")).value_or("?") +
                    u' ' + (previous && previous->sectionName ? *previous->sectionName : QStringLiteral("-"));
    }
};

TEST_F(SectionNavigationControllerTest, APushedScreenSeesItsOwnSectionOnScreenFromItsFirstLoad)
{
    auto a = std::make_shared<WatchingScreen>(SectionStack::section(1, false, QStringLiteral("Home")));
    auto b = std::make_shared<WatchingScreen>(SectionStack::section(2, false, QStringLiteral("Offers")));
    stack.navigation->pushViewController(a, false);
    stack.navigation->pushViewController(b, false);
    // Both screens see their own name from viewDidLoad onward, so SectionManager is updated before
    // the pushed screen loads.
    EXPECT_EQ(a->seen, (QStringList{"load Home -", "will Home -", "did Home -"}));
    EXPECT_EQ(b->seen, (QStringList{"load Offers Home", "will Offers Home", "did Offers Home"}));
    // Uncovered again by a pop, the screen below sees itself too.
    a->seen.clear();
    stack.navigation->popViewController(false);
    // Uncovered by the pop, a does not load again; it sees only will and did, and the previous
    // section is "-" again.
    EXPECT_EQ(a->seen, (QStringList{"will Home -", "did Home -"}));
}

TEST_F(SectionNavigationControllerTest, PushingOtherScreensChangesNothing)
{
    LogCapture log;
    // A plain ViewController is not a section screen: no section, no log line and no tracker
    // event.
    stack.navigation->pushViewController(std::make_shared<platform::ViewController>(), false);
    EXPECT_EQ(sections.currentSection(), nullptr);
    EXPECT_FALSE(log.contains(QStringLiteral("Current section")));
    EXPECT_TRUE(stack.tracker->events.isEmpty());

    // A refused push (already on the stack) keeps the bookkeeping of the real top.
    auto a = SectionStack::screen(SectionStack::section(1));
    auto b = SectionStack::screen(SectionStack::section(2));
    stack.navigation->pushViewController(a, false);
    stack.navigation->pushViewController(b, false);
    // Pushing a again while it is already on the stack is refused. The ids stay at 2 and 1, and no
    // third event is tracked.
    stack.navigation->pushViewController(a, false);
    EXPECT_EQ(currentId(), 2);
    EXPECT_EQ(previousId(), 1);
    EXPECT_EQ(stack.tracker->events.size(), 2);
}

TEST_F(SectionNavigationControllerTest, PopUncoversTheScreenBelow)
{
    auto a = SectionStack::screen(SectionStack::section(1, false, QStringLiteral("A")));
    auto b = SectionStack::screen(SectionStack::section(2, false, QStringLiteral("B")));
    auto c = SectionStack::screen(SectionStack::section(3, false, QStringLiteral("C")));
    for (const auto& s : {a, b, c})
        stack.navigation->pushViewController(s, false);

    LogCapture log;
    // The pop returns the removed top screen and logs both lines for the newly uncovered screen.
    EXPECT_EQ(stack.navigation->popViewController(false), c);
    EXPECT_EQ(currentId(), 2);
    EXPECT_EQ(previousId(), 1);
    EXPECT_TRUE(b->isComingFromPopViewController);
    EXPECT_EQ(log.messages().filter(QStringLiteral("section: ")),
              (QStringList{QStringLiteral("Previous section: A"), QStringLiteral("Current section: B")}));

    stack.navigation->popViewController(false);
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(previousId(), -1);
    EXPECT_TRUE(a->isComingFromPopViewController);

    // The flag lasts until the screen is pushed again.
    stack.navigation->popViewController(false);
    stack.navigation->pushViewController(a, false);
    EXPECT_FALSE(a->isComingFromPopViewController);
    EXPECT_EQ(stack.tracker->events.size(), 4);
}

TEST_F(SectionNavigationControllerTest, PopToSetsPreviousFromTheScreenBelowTheTarget)
{
    struct Case {
        int target;
        int previous;
    };
    // The target is an index into screens 1 to 3. Index 0 leaves no screen below, so previous is
    // -1; index 1 has section 1 below.
    for (const Case& c : {Case{0, -1}, Case{1, 1}}) {
        SCOPED_TRACE(c.target);
        std::vector<std::shared_ptr<SectionViewController>> screens;
        for (int id = 1; id <= 3; ++id) {
            screens.push_back(SectionStack::screen(SectionStack::section(id)));
            stack.navigation->pushViewController(screens.back(), false);
        }
        LogCapture log;
        const auto removed = stack.navigation->popToViewController(screens[c.target].get(), false);
        ASSERT_TRUE(removed.has_value());
        // popToViewController returns the screens it removed, 2 - target of them.
        EXPECT_EQ(int(removed->size()), 2 - c.target);
        EXPECT_EQ(currentId(), c.target + 1);
        EXPECT_EQ(previousId(), c.previous);
        EXPECT_TRUE(screens[c.target]->isComingFromPopViewController);
        // Unlike a single pop, popping to a screen writes no section log lines.
        EXPECT_FALSE(log.contains(QStringLiteral("Current section")));
        // Resets the stack so the next case pushes onto the root again.
        stack.navigation->popToRootViewController(false);
    }

    // A target that is not on the stack leaves everything as it is.
    auto a = SectionStack::screen(SectionStack::section(1));
    stack.navigation->pushViewController(a, false);
    auto stranger = SectionStack::screen(SectionStack::section(9));
    // For a screen not on the stack the call returns nullopt, and the current section and the
    // stranger's flag stay as they were.
    EXPECT_FALSE(stack.navigation->popToViewController(stranger.get(), false).has_value());
    EXPECT_EQ(currentId(), 1);
    EXPECT_FALSE(stranger->isComingFromPopViewController);
}

TEST_F(SectionNavigationControllerTest, TokenLabelOnlyUnderUserInterfaceTests)
{
    auto& process = platform::ProcessInfo::processInfo();
    // Counts the view's subviews tagged tokenLabelTag.
    auto labels = [](SectionViewController& s) {
        int n = 0;
        for (const auto& v : s.view()->subviews())
            n += v->tag() == SectionNavigationController::tokenLabelTag ? 1 : 0;
        return n;
    };
    auto a = SectionStack::screen(SectionStack::section(1));
    stack.navigation->pushViewController(a, false);
    EXPECT_EQ(labels(*a), 0);
    stack.navigation->popViewController(false);

    // With the UI-test argument set, two pushes with different tokens leave a single label holding
    // the later token, so the label is replaced rather than added again.
    process.setArgumentsForTesting(QStringList{QStringLiteral("player"), QStringLiteral("isRunningUITests")});
    platform::UserDefaults::standard().set(Constants::UserDefaults::deviceToken, QStringLiteral("ab12"));
    stack.navigation->pushViewController(a, false);
    stack.navigation->popViewController(false);
    platform::UserDefaults::standard().set(Constants::UserDefaults::deviceToken, QStringLiteral("cd34"));
    stack.navigation->pushViewController(a, false);
    // Restores the real arguments so later tests run without the UI-test argument.
    process.setArgumentsForTesting(std::nullopt);

    ASSERT_EQ(labels(*a), 1);
    for (const auto& v : a->view()->subviews())
        if (v->tag() == SectionNavigationController::tokenLabelTag) {
            // The label is a 1 by 1 view at the origin, carrying the token as its accessibility
            // label.
            EXPECT_EQ(v->frame(), platform::Rect(0, 0, 1, 1));
            EXPECT_EQ(v->accessibilityIdentifier(), QStringLiteral("tokenLabel"));
            EXPECT_EQ(v->accessibilityLabel(), QStringLiteral("cd34"));
        }
}

TEST_F(SectionNavigationControllerTest, RotationQuestionsGoToTheVisibleScreen)
{
    using Mask = platform::InterfaceOrientationMask;
    // The launch screen's own answer stands while it is on top.
    EXPECT_EQ(stack.navigation->supportedInterfaceOrientations(), stack.launcher->supportedInterfaceOrientations());
    auto landscape = SectionStack::section(1);
    landscape->orientation = SectionOrientation::landscape;
    stack.navigation->pushViewController(SectionStack::screen(landscape), false);
    // A landscape section answers with the landscape mask and allows autorotation.
    EXPECT_EQ(stack.navigation->supportedInterfaceOrientations(), unsigned(Mask::landscape));
    EXPECT_TRUE(stack.navigation->shouldAutorotate());
    // A screen whose section is null answers with portrait only and does not autorotate.
    stack.navigation->pushViewController(SectionStack::screen(nullptr), false);
    EXPECT_EQ(stack.navigation->supportedInterfaceOrientations(), unsigned(Mask::portrait));
    EXPECT_FALSE(stack.navigation->shouldAutorotate());
}

} // namespace
